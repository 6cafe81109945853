// The least velmo's json reading could cost: nlohmann's SAX parser over the
// whole file, events counted and dropped, no tree built.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "read_file.hpp"

namespace {

// A callback's result tells the parser whether to go on. Each counter returns the value it has
// just raised, which is nonzero and so converts to true. Only parse_error answers false, so
// malformed input ends the parse and makes sax_parse return false, with events holding what was
// counted up to that point.
struct CountingSax : nlohmann::json_sax<nlohmann::json> {
    unsigned long events = 0;
    bool null() override { return ++events; }
    bool boolean(bool) override { return ++events; }
    bool number_integer(number_integer_t) override { return ++events; }
    bool number_unsigned(number_unsigned_t) override { return ++events; }
    bool number_float(number_float_t, const string_t&) override { return ++events; }
    bool string(string_t&) override { return ++events; }
    bool binary(binary_t&) override { return ++events; }
    bool start_object(std::size_t) override { return ++events; }
    bool key(string_t&) override { return ++events; }
    bool end_object() override { return ++events; }
    bool start_array(std::size_t) override { return ++events; }
    bool end_array() override { return ++events; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string text = readFileOrDie(argv[1]);
    CountingSax sax;
    // The last argument asks for strict reading: anything but white space after the first value
    // makes the parse fail, so "ok" speaks for the whole file.
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
    std::printf("%s %lu events\n", ok ? "ok" : "failed", sax.events);
    return ok ? 0 : 1;
}
