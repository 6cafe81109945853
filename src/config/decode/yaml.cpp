// YAML: the text passes the checks libfyaml needs in front of it, then the
// library's event parser drives the tree builder. The whole stream is
// parsed, so a broken later document fails the file; only the first
// document yields settings.
#include <libfyaml.h>

#include <memory>
#include <vector>

#include "config/decode/decoders.hpp"
#include "config/decode/yaml_detail.hpp"
#include "config/decode/yaml_token_text.hpp"
#include "config/decode/yaml_tree.hpp"

namespace velmo::config::decode {
namespace {

using yaml_detail::faultAt;
using yaml_detail::Mark;

// Decodes YAML text into a table. The entry point turns marked UTF-16 or UTF-32 into UTF-8 and
// runs the text checks; only text that passes them all reaches the event loop. The loop tracks
// depth and document spans over the whole stream and hands the first document's events to the tree
// builder. Diagnostics are collected rather than printed, and are read once the events run out.
void discardOutput(fy_diag*, void*, const char*, std::size_t) {}

struct ParserDeleter {
    void operator()(fy_parser* parser) const { fy_parser_destroy(parser); }
};
struct DiagDeleter {
    void operator()(fy_diag* diag) const { fy_diag_destroy(diag); }
};

Mark markOf(const fy_mark* mark) {
    if (mark == nullptr) return {};
    return {static_cast<std::size_t>(mark->line) + 1, static_cast<std::size_t>(mark->column) + 1};
}

// Passes over anything milder than an error, such as the warnings misplacedDirective reads later.
// When nothing is left the caller makes up its own message.
std::optional<Error> firstDiagnostic(fy_diag* diag) {
    void* iter = nullptr;
    while (fy_diag_error* e = fy_diag_errors_iterate(diag, &iter)) {
        if (e->type < FYET_ERROR) continue;
        return faultAt(yaml_detail::markAt(e->line, e->column), e->msg != nullptr ? e->msg : "invalid YAML");
    }
    return std::nullopt;
}

// Hands one event of the first document to the builder.
std::optional<Error> build(yaml_detail::TreeBuilder& builder, yaml_detail::TokenText& tokens, fy_event* event,
                           Mark mark) {
    switch (event->type) {
    case FYET_MAPPING_START:
        return builder.startCollection(true, tokens.name(event->mapping_start.anchor), mark);
    case FYET_SEQUENCE_START:
        return builder.startCollection(false, tokens.name(event->sequence_start.anchor), mark);
    case FYET_MAPPING_END:
    case FYET_SEQUENCE_END:
        return builder.endCollection(mark);
    case FYET_SCALAR: {
        const auto& scalar = event->scalar;
        const std::optional<std::string> text = tokens.scalar(scalar.value);
        if (!text) return faultAt(mark, "unreadable scalar");
        // The style goes along with the text because YAML tells a plain 12, which may be a number,
        // from a quoted "12", which is a string.
        const yaml_detail::Scalar read{*text, fy_token_scalar_style(scalar.value) == FYSS_PLAIN,
                                       tokens.name(scalar.tag)};
        return builder.scalar(read, tokens.name(scalar.anchor), mark);
    }
    case FYET_ALIAS:
        return builder.alias(tokens.name(event->alias.anchor), mark);
    // The stream's end lands here when there was just one document; document starts and ends never
    // do, as the event loop handles them itself.
    default:
        return std::nullopt;
    }
}

Expected<Table> parse(std::string_view text) {
    fy_diag_cfg diagCfg;
    fy_diag_cfg_default(&diagCfg);
    diagCfg.fp = nullptr;
    diagCfg.output_fn = discardOutput;
    diagCfg.colorize = false;
    // Declared before the parser so that it is destroyed after it, and is still there to be read
    // when parsing has ended.
    std::unique_ptr<fy_diag, DiagDeleter> diag(fy_diag_create(&diagCfg));
    if (!diag) return Error{"yaml: cannot set up the parser"};
    fy_diag_set_collect_errors(diag.get(), true);

    fy_parse_cfg cfg{};
    // Duplicate keys don't stop the parser, so they reach the tree builder as ordinary events.
    cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_ALLOW_DUPLICATE_KEYS);
    cfg.diag = diag.get();
    std::unique_ptr<fy_parser, ParserDeleter> parser(fy_parser_create(&cfg));
    if (!parser) return Error{"yaml: cannot set up the parser"};
    static const char kEmpty[] = "";
    // An empty view may hold a null pointer, so the library gets a real empty string instead.
    if (fy_parser_set_string(parser.get(), text.empty() ? kEmpty : text.data(), text.size()) != 0) {
        return Error{"yaml: cannot set up the parser"};
    }

    auto freeEvent = [&parser](fy_event* event) { fy_parser_event_free(parser.get(), event); };
    yaml_detail::TreeBuilder builder(text);
    yaml_detail::TokenText tokens(text);
    std::vector<yaml_detail::DocumentSpan> documents;
    std::size_t depth = 0;
    Mark last;
    while (fy_event* raw = fy_parser_parse(parser.get())) {
        // Frees the event on every way out of the iteration, the continues and early returns
        // included, and before the parser it belongs to.
        std::unique_ptr<fy_event, decltype(freeEvent)> event(raw, freeEvent);
        last = markOf(fy_event_start_mark(raw));
        switch (raw->type) {
        // The end starts out equal to the start and is filled in when the document's end event
        // comes.
        case FYET_DOCUMENT_START: documents.push_back({last, last}); continue;
        case FYET_DOCUMENT_END:
            if (!documents.empty()) documents.back().end = markOf(fy_event_end_mark(raw));
            continue;
        case FYET_MAPPING_START:
        case FYET_SEQUENCE_START:
            // Later documents are only checked, but block nesting costs the
            // parser memory there too.
            if (++depth > kMaxDepth) {
                // Exactly kMaxDepth open collections pass; the next one fails, at the place where
                // it opens.
                return faultAt(last, "collections nested more than " + std::to_string(kMaxDepth) + " deep");
            }
            break;
        case FYET_MAPPING_END:
        case FYET_SEQUENCE_END: --depth; break;
        default: break;
        }
        // The count is 1 from the first document's start until the second's, so later documents
        // are parsed but never built.
        if (documents.size() == 1) {
            if (auto error = build(builder, tokens, raw, last)) return *error;
        }
    }
    // The loop ends on a null event both at the end of the stream and on a failure; only this flag
    // tells them apart.
    if (fy_parser_get_stream_error(parser.get())) {
        if (auto error = firstDiagnostic(diag.get())) return *error;
        return faultAt(last, "invalid YAML");
    }
    // Needs the spans of all documents, so it can run only after the whole stream has been read.
    if (auto error = yaml_detail::misplacedDirective(diag.get(), documents)) return *error;
    return std::move(builder).result();
}

}  // namespace

std::string_view yaml_detail::libfyamlVersion() { return fy_library_version(); }

Expected<Table> yaml(std::string_view text) {
    auto transcoded = yaml_detail::transcodeToUtf8(text);
    if (!transcoded.ok()) return transcoded.error();
    // The view may point into this string from here on, so it has to live until parse returns.
    const std::optional<std::string> utf8 = std::move(transcoded).value();
    if (utf8) text = *utf8;
    // Must follow the transcoding: the bytes of a UTF-16 or UTF-32 mark would fail here.
    if (auto error = yaml_detail::checkCharacters(text)) return *error;
    if (auto error = yaml_detail::checkDirectiveCount(text)) return *error;
    if (auto error = yaml_detail::checkFlowCollections(text)) return *error;
    return parse(text);
}

}  // namespace velmo::config::decode
