// A strict reader of the JSON that tellan writes, written apart from tellan's writer so that a
// test checks the text as any JSON reader would take it: the grammar of RFC 8259 (numbers as
// integers only, which is all the schema uses), escapes decoded to UTF-8, nothing after the value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tellan::test {

// One parsed value, holding its children by value. `kind` says which of the other fields carries
// meaning; the rest keep their defaults, and a fresh Json is null. Duplicate member names are all
// kept in `members`, and lookup by name finds the first.
struct Json
{
    enum class Kind
    {
        Null,
        Bool,
        Integer,
        String,
        Array,
        Object,
    } kind = Kind::Null;
    bool boolean = false;
    long long integer = 0;
    std::string text;                                   // UTF-8
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;  // in document order

    // The member `key`; a null value when there is none (is() then tells).
    const Json& operator[](std::string_view key) const
    {
        // Static because a reference to it is returned. It has no members, so chained lookups such
        // as j["a"]["b"] give null again when "a" is absent.
        static const Json missing;
        for (const auto& [k, v] : members)
            if (k == key) return v;
        return missing;
    }
    // Tells an absent member from one that is present with the value null, which operator[] cannot
    // do.
    bool has(std::string_view key) const
    {
        for (const auto& m : members)
            if (m.first == key) return true;
        return false;
    }
    std::vector<std::string> keys() const
    {
        std::vector<std::string> k;
        for (const auto& m : members) k.push_back(m.first);
        return k;
    }
};

// A recursive descent parser over one shared position, m_i. The functions for objects, arrays,
// strings and numbers start on the first character of their construct and, on success, leave m_i
// just past its last. On failure they return false with the reason in m_error. A reader serves for
// one document, since nothing resets m_i, and it holds a view, so the text must outlive it.
class JsonReader
{
public:
    explicit JsonReader(std::string_view text) : m_s(text) {}

    std::optional<Json> document(std::string* error)
    {
        Json v;
        skipSpace();
        if (!value(v, 0)) return fail(error);
        skipSpace();
        // For "1 2" the value ends at byte 1, the space is skipped, and the error is "text after
        // the value at byte 2".
        if (m_i != m_s.size()) {
            m_error = "text after the value";
            return fail(error);
        }
        return v;
    }

private:
    std::optional<Json> fail(std::string* error)
    {
        // The byte is where reading stopped, which can be one past the offending character,
        // because several checks consume it first. `{"a" 1}` reports byte 6 although the 1 is at
        // byte 5.
        if (error) *error = m_error + " at byte " + std::to_string(m_i);
        return std::nullopt;
    }
    bool bad(const char* why)
    {
        // The first reason wins. An unterminated member name therefore keeps "unterminated string"
        // when object() adds its own, more general message.
        if (m_error.empty()) m_error = why;
        return false;
    }
    void skipSpace()
    {
        while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\n' || m_s[m_i] == '\r')) ++m_i;
    }
    bool literal(std::string_view word)
    {
        // substr() shortens at the end of the text, so a cut-off "tru" simply compares unequal.
        // Characters after the word are left to the caller: "true1" fails as text after the value.
        if (m_s.substr(m_i, word.size()) != word) return bad("unknown literal");
        m_i += word.size();
        return true;
    }

    bool value(Json& v, int depth)
    {
        // Bounds the recursion. The outermost value has depth 0 and objects and arrays pass depth
        // + 1, so a value inside 64 containers is still read and one inside 65 is refused.
        if (depth > 64) return bad("nested too deep");
        if (m_i >= m_s.size()) return bad("value expected");
        const char c = m_s[m_i];
        if (c == '{') return object(v, depth);
        if (c == '[') return array(v, depth);
        if (c == '"') {
            v.kind = Json::Kind::String;
            return string(v.text);
        }
        if (c == 't' || c == 'f') {
            v.kind = Json::Kind::Bool;
            v.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        // Leaves `kind` alone, which relies on the callers passing a freshly made Json, null by
        // default.
        if (c == 'n') return literal("null");
        // Whatever starts no other kind of value ends up here, so a stray character is reported as
        // "number expected".
        return integer(v);
    }

    bool object(Json& v, int depth)
    {
        v.kind = Json::Kind::Object;
        ++m_i;
        skipSpace();
        // The empty object is accepted here and not in the loop. After a comma the loop insists on
        // a name, which is how `{"a":1,}` is rejected.
        if (m_i < m_s.size() && m_s[m_i] == '}') return ++m_i, true;
        for (;;) {
            skipSpace();
            std::string key;
            if (m_i >= m_s.size() || m_s[m_i] != '"' || !string(key)) return bad("member name expected");
            skipSpace();
            if (m_i >= m_s.size() || m_s[m_i++] != ':') return bad("':' expected");
            skipSpace();
            Json member;
            if (!value(member, depth + 1)) return false;
            v.members.emplace_back(std::move(key), std::move(member));
            skipSpace();
            if (m_i >= m_s.size()) return bad("unterminated object");
            const char c = m_s[m_i++];
            if (c == '}') return true;
            if (c != ',') return bad("',' or '}' expected");
        }
    }

    bool array(Json& v, int depth)
    {
        v.kind = Json::Kind::Array;
        ++m_i;
        skipSpace();
        // As for objects, the closing bracket without an item is taken only here. In "[1,]" the
        // bracket after the comma is read as a value and fails with "number expected".
        if (m_i < m_s.size() && m_s[m_i] == ']') return ++m_i, true;
        for (;;) {
            skipSpace();
            Json item;
            if (!value(item, depth + 1)) return false;
            v.items.push_back(std::move(item));
            skipSpace();
            if (m_i >= m_s.size()) return bad("unterminated array");
            const char c = m_s[m_i++];
            if (c == ']') return true;
            if (c != ',') return bad("',' or ']' expected");
        }
    }

    bool integer(Json& v)
    {
        v.kind = Json::Kind::Integer;
        const std::size_t start = m_i;
        if (m_i < m_s.size() && m_s[m_i] == '-') ++m_i;
        const std::size_t digits = m_i;
        while (m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9') ++m_i;
        if (m_i == digits) return bad("number expected");
        // Zero may stand alone, also as "-0", but "01" and "-01" are refused.
        if (m_s[digits] == '0' && m_i - digits > 1) return bad("leading zero");
        // Gives "1.5" and "1e3" a message of their own. Without it the 1 would be accepted and the
        // complaint would be about the text after it.
        if (m_i < m_s.size() && (m_s[m_i] == '.' || m_s[m_i] == 'e' || m_s[m_i] == 'E')) return bad("not an integer");
        v.integer = std::stoll(std::string(m_s.substr(start, m_i - start)));
        return true;
    }

    bool hex4(std::uint32_t& u)
    {
        // Checked once in advance, so the loop can read four characters without testing for the
        // end. "00e9" builds up as 0, 0, 0xE, 0xE9.
        if (m_i + 4 > m_s.size()) return bad("short \\u escape");
        u = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = m_s[m_i++];
            u <<= 4;
            if (c >= '0' && c <= '9') u |= std::uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f') u |= std::uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') u |= std::uint32_t(c - 'A' + 10);
            else return bad("bad \\u escape");
        }
        return true;
    }

    // Writes one to four bytes, six bits in each continuation byte: 0xE9 becomes C3 A9 and 0x20AC
    // becomes E2 82 AC. Surrogates do not arrive here, because string() combines or rejects them
    // first.
    static void putUtf8(std::string& out, std::uint32_t c)
    {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

    // Appends to `out`, so callers hand in an empty string. Bytes from 0x80 up are copied as they
    // stand.
    bool string(std::string& out)
    {
        ++m_i;   // the opening quote
        for (;;) {
            if (m_i >= m_s.size()) return bad("unterminated string");
            // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be negative
            // and be taken for a control character below.
            const unsigned char c = static_cast<unsigned char>(m_s[m_i++]);
            if (c == '"') return true;
            if (c < 0x20) return bad("control character in a string");
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (m_i >= m_s.size()) return bad("unterminated escape");
            const char e = m_s[m_i++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t u = 0;
                if (!hex4(u)) return false;
                if (u >= 0xDC00 && u <= 0xDFFF) return bad("lone low surrogate");
                if (u >= 0xD800 && u <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (m_s.substr(m_i, 2) != "\\u") return bad("lone high surrogate");
                    m_i += 2;
                    if (!hex4(low)) return false;
                    if (low < 0xDC00 || low > 0xDFFF) return bad("bad surrogate pair");
                    // Each half supplies ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                }
                putUtf8(out, u);
                break;
            }
            default: return bad("unknown escape");
            }
        }
    }

    std::string_view m_s;
    std::size_t m_i = 0;
    std::string m_error;
};

// The result owns its strings, so `text` need not outlive the call. Failure is an empty optional,
// distinct from the document "null", which yields a Json of kind Null.
inline std::optional<Json> parseJson(std::string_view text, std::string* error = nullptr)
{
    return JsonReader(text).document(error);
}

} // namespace tellan::test
