// JSON read through the parser's event interface: the document built as it is read, every object's
// keys checked for repeats, and line and column from the parser's byte position with the usual
// slips behind its messages in words.
#include "host/json_errors.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/errors.h"

namespace host {
namespace {

using Json = nlohmann::ordered_json;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// What the parser found and expected, in words; "" when its message has no such detail.
std::string explain(std::string_view message) {
    // The parser's detail follows " - "; a "last read" excerpt follows it.
    const auto dash = message.find(" - ");
    std::string_view detail = dash == std::string_view::npos ? message : message.substr(dash + 3);
    if (const auto last = detail.find("; last read"); last != std::string_view::npos)
        detail = detail.substr(0, last);
    if (contains(detail, "unexpected end of input"))
        return "the file ends before the JSON is complete (a missing ']' or '}'?)";
    if (contains(message, "expected end of input"))
        return "more text follows the end of the patch's object";
    if (contains(detail, "invalid string"))
        return "a text is not closed on its line (a missing '\"'?)";
    if (contains(detail, "invalid literal") || contains(detail, "invalid number"))
        return "this is not JSON: names and texts need double quotes, numbers are written 1.5 "
               "or -2, and comments are not allowed";
    if (contains(detail, "unexpected string literal") || contains(detail, "unexpected number") ||
        contains(detail, "unexpected '{'") || contains(detail, "unexpected '['") ||
        contains(detail, "unexpected true") || contains(detail, "unexpected false"))
        return "a value follows another without a ',' between them (a missing comma?)";
    if ((contains(detail, "unexpected '}'") || contains(detail, "unexpected ']'")) &&
        (contains(detail, "expected string literal") || contains(detail, "expected value") ||
         contains(message, "parsing value")))
        return "a ',' before the closing bracket has nothing after it (a comma too many?)";
    if (contains(detail, "unexpected ':'"))
        return "a ':' where a value should be (a name without its value?)";
    return std::string(detail);
}

// "LINE:COLUMN" of the character at offset (from 0).
std::string placeOf(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t lineStart = 0;
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    return std::to_string(line) + ":" + std::to_string(offset - lineStart + 1);
}

// The offset of the quote that opens the text whose closing quote stands at closing.
std::size_t openingQuote(std::string_view text, std::size_t closing) {
    for (std::size_t i = std::min(closing, text.size()); i-- > 0;) {
        if (text[i] != '"')
            continue;
        std::size_t backslashes = 0;
        while (backslashes < i && text[i - 1 - backslashes] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return i;
    }
    return closing;
}

// A character pointer that counts the characters the parser has taken, so that an event knows
// where in the text the parser stands.
class CountingReader {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingReader(const char* at, std::size_t* taken) : at_(at), taken_(taken) {}
    reference operator*() const { return *at_; }
    CountingReader& operator++() {
        ++at_;
        ++*taken_;
        return *this;
    }
    CountingReader operator++(int) {
        CountingReader before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingReader& other) const { return at_ == other.at_; }

private:
    const char* at_;
    std::size_t* taken_;
};

// Builds the document from the parser's events, as the parser's own builder does, and stops at
// the first fault with its offset and its text.
class DocumentBuilder {
public:
    DocumentBuilder(std::string_view text, const std::size_t& taken) : text_(text), taken_(taken) {}

    Json document;
    std::optional<std::string> fault; // "LINE:COLUMN: ..."

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
    bool string(Json::string_t& value) { return put(std::move(value)); }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t) {
        open(Json::object());
        keys_.emplace_back();
        return true;
    }
    bool key(Json::string_t& name) {
        // The parser has just taken the key's closing quote.
        const std::size_t at = openingQuote(text_, taken_ - 1);
        const auto [first, fresh] = keys_.back().emplace(name, at);
        if (!fresh) {
            fault = placeOf(text_, at) + ": the key '" + name +
                    "' is given twice in one object (first at " + placeOf(text_, first->second) +
                    "): keep one of them";
            return false;
        }
        member_ = &(*open_.back())[name];
        return true;
    }
    bool end_object() {
        keys_.pop_back();
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open(Json::array());
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }

    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& lastToken, const Exception& error) {
        // The position counts from 1 and points at the last character read, which for a number
        // is its last digit: a number is shown where it starts.
        std::size_t at = position > 0 ? position - 1 : 0;
        if (error.id == kNumberOverflow) {
            at -= std::min(at, lastToken.size() - 1);
            fault = placeOf(text_, at) + ": not valid JSON: the number " + lastToken +
                    " is beyond the range of numbers (about 1.8e308 at most)";
        } else {
            fault = placeOf(text_, at) + ": not valid JSON: " + explain(error.what());
        }
        return false;
    }

private:
    static constexpr int kNumberOverflow = 406;

    // Where a value goes: the document, the open array's end or the open object's member.
    Json* place(Json&& value) {
        if (open_.empty()) {
            document = std::move(value);
            return &document;
        }
        if (open_.back()->is_array()) {
            open_.back()->push_back(std::move(value));
            return &open_.back()->back();
        }
        *member_ = std::move(value);
        return member_;
    }
    bool put(Json&& value) {
        place(std::move(value));
        return true;
    }
    void open(Json&& container) { open_.push_back(place(std::move(container))); }

    std::string_view text_;
    const std::size_t& taken_;
    // The arrays and objects not yet closed, innermost last; a member's place stays put until the
    // object around it is closed, as nothing is added to that object meanwhile.
    std::vector<Json*> open_;
    Json* member_ = nullptr;
    std::vector<std::unordered_map<std::string, std::size_t>> keys_; // per open object: offsets
};

} // namespace

nlohmann::ordered_json parseJsonText(std::string_view text) {
    std::size_t taken = 0;
    DocumentBuilder builder(text, taken);
    const CountingReader first(text.data(), &taken);
    const CountingReader last(text.data() + text.size(), &taken);
    if (!Json::sax_parse(first, last, &builder) || builder.fault)
        throw PatchError(builder.fault.value_or("not valid JSON"));
    return std::move(builder.document);
}

} // namespace host
