// Directories of test files: a view of one, and a private temporary one removed with its files.
#pragma once

#include <filesystem>
#include <string>

namespace tellan::test {

// A directory whose files a test writes and reads as bytes.  Names are relative to it and may
// name subdirectories that exist.
class Dir
{
public:
    explicit Dir(std::filesystem::path path = {}) : m_path(std::move(path)) {}

    const std::filesystem::path& path() const { return m_path; }
    std::wstring file(const std::string& name) const { return (m_path / name).wstring(); }
    // A file that cannot be written fails the running test.
    void write(const std::string& name, const std::string& bytes) const;
    // The file's bytes; empty when it cannot be read.
    std::string read(const std::string& name) const;

protected:
    std::filesystem::path m_path;
};

// A new directory under the system's temporary directory, removed with everything in it.
class TempDir : public Dir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

} // namespace tellan::test
