/*
 * Reads and writes test files as raw bytes below a directory, and makes a uniquely named temporary
 * one whose destructor deletes it with its contents.
 */
#include "support/temp_dir.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>
#include <unistd.h>

namespace tellan::test {

void Dir::write(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(m_path / name, std::ios::binary);
    out << bytes;
    // The flush pushes buffered bytes out, so a failed open and a failed write both show here.
    if (!out.flush()) ADD_FAILURE() << "cannot write test file " << (m_path / name);
}

std::string Dir::read(const std::string& name) const
{
    std::ifstream in(m_path / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TempDir::TempDir()
{
    // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tellan-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary directory: " + std::string(std::strerror(errno)));
    m_path = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec; // a test that made a file read-only must not abort the clean-up
    std::filesystem::remove_all(m_path, ec);
}

} // namespace tellan::test
