/*
 * Reads C++ source as a flat run of tokens, without a parser or preprocessor, and picks out texts
 * by looking at the few tokens after a known name. The tree walk feeds each chosen file to one
 * scanner, which tokenizes it and adds to three shared stores: texts and problems, constant
 * definitions, and constants used in message boxes. Uses and definitions meet only when the result
 * is asked for, so that call belongs after the last scan; asked for earlier, it reports constants
 * whose files are still to come as undefined.
 */
#include "code_texts.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/stringpath.h"

namespace fs = std::filesystem;

namespace tellan::test {

namespace {

// Other stands for numbers and character literals. They stay in the stream as placeholders so that
// they separate their neighbours, but their text is a fixed word and not the source's.
struct Token
{
    enum Kind { Identifier, Literal, Punct, Other } kind;
    std::string text;   // identifier or punctuation; a literal's value (UTF-8)
    int line;
};

void appendUtf8(std::string& out, unsigned long c)
{
    out += ToUtf8(std::wstring(1, wchar_t(c)));
}

bool isPrefix(const std::string& s)
{
    for (const char* p : {"L", "u8", "u", "U", "R", "LR", "u8R", "uR", "UR"})
        if (s == p) return true;
    return false;
}

// Comments dropped, literals decoded, numbers (with their digit separators) skipped.
std::vector<Token> tokenize(const std::string& s)
{
    std::vector<Token> out;
    int line = 1;
    std::size_t i = 0;
    auto quoted = [&](char close) {   // s[i] is the opening quote; returns the value
        std::string value;
        for (++i; i < s.size() && s[i] != close; ++i) {
            // The closing step after the loop moves past this newline, so the main loop never sees
            // it and it has to be counted here.
            if (s[i] == '\n') ++line;   // an unterminated literal: stop at the line's end
            if (s[i] == '\n') break;
            if (s[i] != '\\' || i + 1 == s.size()) {
                value += s[i];
                continue;
            }
            const char e = s[++i];
            switch (e) {
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case '0': value += '\0'; break;
            case 'a': value += '\a'; break;
            case 'x':
            case 'u':
            case 'U': {
                const std::size_t digits = e == 'u' ? 4 : e == 'U' ? 8 : 0;
                std::size_t n = 0;
                unsigned long c = 0;
                while (i + 1 < s.size() && std::isxdigit((unsigned char)s[i + 1]) && (digits == 0 || n < digits)) {
                    c = c * 16 + std::stoul(std::string(1, s[++i]), nullptr, 16);
                    ++n;
                }
                appendUtf8(value, c);
                break;
            }
            default: value += e; break;   // \\ \" \' \?
            }
        }
        ++i;
        return value;
    };
    while (i < s.size()) {
        // The order of the branches matters: comments are tested before punctuation, so a lone
        // slash still becomes a Punct, and words before quotes, so a literal's prefix is seen
        // together with its quote.
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace((unsigned char)c)) {
            ++i;
        } else if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (s.compare(i, 2, "/*") == 0) {
            const std::size_t end = s.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? s.size() : end + 2;
            for (; i < stop; ++i)
                if (s[i] == '\n') ++line;
        } else if (std::isalpha((unsigned char)c) || c == '_') {
            std::size_t j = i;
            while (j < s.size() && (std::isalnum((unsigned char)s[j]) || s[j] == '_')) ++j;
            std::string word = s.substr(i, j - i);
            if (j < s.size() && s[j] == '"' && isPrefix(word)) {
                i = j;
                // Taken before the literal is read, because reading it can advance the line count;
                // the token carries the line where the literal starts.
                const int at = line;
                if (word.back() == 'R') {   // R"delim( ... )delim"
                    const std::size_t open = s.find('(', i);
                    if (open == std::string::npos) break;   // not C++: nothing more to read
                    // For R"x(a)x" the delimiter between quote and parenthesis is x, so the
                    // closing mark is )x" and the value is a. Backslashes and quotes in between
                    // are kept as they stand.
                    const std::string close = ")" + s.substr(i + 1, open - i - 1) + "\"";
                    const std::size_t end = s.find(close, open);
                    const std::size_t stop = end == std::string::npos ? s.size() : end;
                    std::string value = s.substr(open + 1, stop - open - 1);
                    for (char ch : value)
                        if (ch == '\n') ++line;
                    i = end == std::string::npos ? s.size() : end + close.size();
                    out.push_back({Token::Literal, value, at});
                } else {
                    out.push_back({Token::Literal, quoted('"'), at});
                }
            } else if (j < s.size() && s[j] == '\'' && isPrefix(word)) {
                i = j;
                // The value is dropped; the call is made to move past the literal, so that a quote
                // or parenthesis inside it is not taken for a token.
                quoted('\'');
                out.push_back({Token::Other, "char", line});
            } else {
                out.push_back({Token::Identifier, word, line});
                i = j;
            }
        } else if (std::isdigit((unsigned char)c) ||
                   (c == '.' && i + 1 < s.size() && std::isdigit((unsigned char)s[i + 1]))) {
            ++i;
            while (i < s.size()) {
                const char d = s[i];
                // A sign belongs to the number only straight after an exponent letter: 1e-5 is one
                // token, 1-5 is three. The first character was already passed, so looking back one
                // is always in range.
                if ((d == '+' || d == '-') && std::strchr("eEpP", s[i - 1])) ++i;
                else if (std::isalnum((unsigned char)d) || d == '_' || d == '.' || d == '\'') ++i;
                else break;
            }
            out.push_back({Token::Other, "number", line});
        } else if (c == '"') {
            const int at = line;
            out.push_back({Token::Literal, quoted('"'), at});
        } else if (c == '\'') {
            quoted('\'');
            out.push_back({Token::Other, "char", line});
        } else if (s.compare(i, 2, "::") == 0 || s.compare(i, 2, "->") == 0) {
            out.push_back({Token::Punct, s.substr(i, 2), line});
            i += 2;
        } else {
            out.push_back({Token::Punct, std::string(1, c), line});
            ++i;
        }
    }
    return out;
}

bool isConstantName(const std::string& word)
{
    // The length test guards word[5]. kTextTitle passes; kText is too short and kTexture has a
    // lower-case letter there.
    return word.size() > 5 && word.compare(0, 5, "kText") == 0 && std::isupper((unsigned char)word[5]);
}

} // namespace

void CodeTextScanner::scan(const std::string& name, const std::string& source)
{
    const std::vector<Token> t = tokenize(source);
    auto where = [&](std::size_t k) { return name + ":" + std::to_string(t[k].line); };
    auto is = [&](std::size_t k, Token::Kind kind, const char* text) {
        return k < t.size() && t[k].kind == kind && t[k].text == text;
    };
    // Adjacent literals from k on, joined as the compiler joins them; the index after them.
    auto literals = [&](std::size_t k, std::string& value) {
        // Without a literal at k the value is empty and k comes back unchanged.
        value.clear();
        while (k < t.size() && t[k].kind == Token::Literal) value += t[k++].text;
        return k;
    };
    // emplace leaves an existing entry alone, so a text met again keeps its first place.
    auto add = [&](const std::string& value, std::size_t k) { m_found.texts.emplace(FromUtf8(value), where(k)); };

    for (std::size_t k = 0; k < t.size(); ++k) {
        if (t[k].kind != Token::Identifier) continue;
        const std::string& word = t[k].text;
        std::string value;
        if ((word == "MessageText" || word == "TranslateText") && is(k + 1, Token::Punct, "(") &&
            k + 2 < t.size() && t[k + 2].kind == Token::Literal) {
            literals(k + 2, value);
            add(value, k);
        } else if (isConstantName(word) && is(k + 1, Token::Punct, "=") && k + 2 < t.size() &&
                   t[k + 2].kind == Token::Literal) {
            literals(k + 2, value);
            // Names are matched without regard to scope, so one defined in several files gathers
            // all its texts, and each is later reported as shown.
            m_constants[word].push_back(FromUtf8(value));
        } else if (word == "AfxMessageBox" && is(k + 1, Token::Punct, "(")) {
            // The first argument, to the comma or parenthesis that closes it.
            std::size_t end = k + 2;
            // In AfxMessageBox(f(a, b), c) the comma after a is at depth 1 and is passed over; the
            // one after f(...) is at depth 0 and ends the argument. A semicolon ends it at any
            // depth, so unbalanced brackets cannot run on through the file.
            for (int depth = 0; end < t.size(); ++end) {
                if (t[end].kind != Token::Punct) continue;
                const std::string& p = t[end].text;
                if (p == "(" || p == "[" || p == "{") ++depth;
                else if ((p == ")" || p == "]" || p == "}") && depth-- == 0) break;
                else if (p == "," && depth == 0) break;
                else if (p == ";") break;
            }
            // Reaching end means that the argument is nothing but literals, which form one whole
            // text.
            if (literals(k + 2, value) == end) {
                add(value, k);
                continue;
            }
            for (std::size_t a = k + 2; a < end; ++a) {
                if (t[a].kind == Token::Identifier && isConstantName(t[a].text))
                    m_named.emplace_back(t[a].text, where(a));
                // A literal of its own inside the argument is a message joined from parts, which no
                // language can translate, or one chosen there, which this scan cannot tell apart.
                const bool marked = a >= 2 && t[a - 1].text == "(" &&
                                    (t[a - 2].text == "MessageText" || t[a - 2].text == "TranslateText");
                // A run of adjacent literals is reported once, at its first. Those opening a
                // MessageText or TranslateText call are exempt here, because the outer loop goes
                // on through the argument's tokens and collects them itself.
                if (t[a].kind == Token::Literal && !marked && (a == k + 2 || t[a - 1].kind != Token::Literal))
                    m_found.problems.push_back(where(a) + ": \"" + t[a].text + "\" inside a message box's text: a "
                                               "text joined from parts (fill in TranslateText(format) instead) or "
                                               "chosen there (give it as MessageText(text))");
            }
        }
    }
}

CodeTexts CodeTextScanner::result() const
{
    // Working on a copy leaves the scanner unchanged, so asking twice does not double the
    // problems, and more files can be scanned in between.
    CodeTexts out = m_found;
    for (const auto& [constant, at] : m_named) {
        auto it = m_constants.find(constant);
        if (it == m_constants.end()) out.problems.push_back(at + ": " + constant + " is not defined as a text literal");
        else
            for (const CString& text : it->second) out.texts.emplace(text, at);
    }
    return out;
}

CodeTexts scanSourceTree(const fs::path& root)
{
    CodeTextScanner scanner;
    // The iteration order is unspecified, so which place counts as first for a text found in
    // several files can differ between machines.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            // The build test is on the prefix, so build-debug is skipped too. Recursion has to be
            // called off before the iterator advances, since that is when it would enter the
            // directory. The root's own name is not tested.
            if (name.rfind("build", 0) == 0 || name[0] == '.' || name == "tests") it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext != ".cpp" && ext != ".h" && ext != ".hpp" && ext != ".cc") continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // Paths are given relative to the root, so reported places do not depend on where the tree
        // lies.
        scanner.scan(fs::relative(it->path(), root).string(), text.str());
    }
    return scanner.result();
}

} // namespace tellan::test
