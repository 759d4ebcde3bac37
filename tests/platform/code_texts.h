// The English texts that the code shows in message boxes, read from the source tree: the texts
// and kText... constants given to AfxMessageBox, and the texts given to MessageText and
// TranslateText.  What cannot be read that way (a message joined from parts, a constant whose
// definition is not a literal) is a problem, so that no text escapes the language files' test.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace tellan::test {

struct CodeTexts
{
    std::map<CString, std::string> texts;   // text -> where it was first found ("file:line")
    std::vector<std::string> problems;      // "file:line: what"
};

// One source file's text (name for the messages); constants are resolved within `all` later.
class CodeTextScanner
{
public:
    void scan(const std::string& name, const std::string& source);
    // Everything found so far, with the kText... constants named by message boxes resolved.
    CodeTexts result() const;

private:
    CodeTexts m_found;
    std::map<std::string, std::vector<CString>> m_constants;      // kText... -> its texts
    std::vector<std::pair<std::string, std::string>> m_named;     // constant, where it is shown
};

// Every C++ source and header under root, but for tests and build trees.
CodeTexts scanSourceTree(const std::filesystem::path& root);

} // namespace tellan::test
