/*
 * Packs a session into a single HTML page. Table columns become 32-bit words, then row-to-row
 * differences, and the resulting bytes are gzipped and put as base64 into a template, next to a
 * JSON description. The byte stream holds no names or lengths: the JSON lists tables and columns
 * in the same order, with row counts, scales and widths, and that tells where a column starts, so
 * the two orders must change together. viewWritePage runs all these steps.
 */
#include "view/page.h"

#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/device_names.h"
#include "replay/csv.h"
#include "view/assets.h"

namespace {

// A value that is not finite, in the page's whole numbers.
constexpr int64_t kNotFinite = INT32_MIN;
constexpr double kLargest = 2147483647.0;

// Counts steps of `scale`, rounded to the nearest: 1.23456 at a scale of 1e-5 becomes 123456.
// Multiplying back is off by at most about half a step, unless the value was clamped.
int64_t quantise(double value, double scale) {
    if (!std::isfinite(value)) return kNotFinite;
    const double q = std::nearbyint(value / scale);
    // Clamped short of the marker, so no value reads back as not finite.
    if (q > kLargest) return static_cast<int64_t>(kLargest);
    if (q < -kLargest) return static_cast<int64_t>(-kLargest);
    return static_cast<int64_t>(q);
}

// Least significant byte first, whatever the host's byte order: 0x01020304 goes out as 04 03 02
// 01.
void putWord(uint32_t word, std::vector<uint8_t>* out) {
    for (int k = 0; k < 4; ++k) out->push_back(static_cast<uint8_t>(word >> (8 * k)));
}

// Differences modulo 2^32: the page adds them up with the same wrap, so the marker of a value
// that is not finite survives.
void putDeltas(const std::vector<uint32_t>& words, std::vector<uint8_t>* out) {
    // Starting from 0 writes the first value whole. Each column restarts here, so none depends on
    // the one before it.
    uint32_t previous = 0;
    for (uint32_t w : words) {
        // Unsigned subtraction wraps by definition: 5 followed by 3 gives 0xFFFFFFFE, and 5 +
        // 0xFFFFFFFE is 3 again modulo 2^32.
        putWord(w - previous, out);
        previous = w;
    }
}

// A plain column takes four bytes a row, a wide one eight: its high words first, then its low
// words. Slowly growing times leave the high differences nearly all zero, which compresses well.
void putColumn(const ViewColumn& c, std::vector<uint8_t>* out) {
    std::vector<uint32_t> low;
    std::vector<uint32_t> high;
    low.reserve(c.values.size());
    for (double v : c.values) {
        if (c.wide) {
            // Whole microseconds, signed, below 2^53: a high and a low word.
            const int64_t q = std::isfinite(v) ? static_cast<int64_t>(std::nearbyint(v)) : 0;
            // Two's complement splits into words without loss: -1 becomes 0xFFFFFFFF twice. The
            // scale is not applied to wide values, and one that is not finite has already become
            // 0, since there is no marker here.
            const uint64_t bits = static_cast<uint64_t>(q);
            high.push_back(static_cast<uint32_t>(bits >> 32));
            low.push_back(static_cast<uint32_t>(bits));
        } else {
            low.push_back(static_cast<uint32_t>(quantise(v, c.scale)));
        }
    }
    if (c.wide) putDeltas(high, out);
    putDeltas(low, out);
}

bool gzip(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
    z_stream z{};
    // 15 is zlib's largest window, 32 KiB; adding 16 asks for a gzip header and trailer instead of
    // the zlib ones.
    constexpr int kGzipWindow = 15 + 16;
    constexpr int kMemoryLevel = 9;
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    // The bound is asked for after deflateInit2, so it accounts for these settings, and it is
    // large enough for one deflate call with Z_FINISH to end the stream.
    out->resize(deflateBound(&z, in.size()));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    const int status = deflate(&z, Z_FINISH);
    out->resize(z.total_out);
    deflateEnd(&z);
    return status == Z_STREAM_END;
}

std::string base64(const std::vector<uint8_t>& in) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    for (size_t k = 0; k < in.size(); k += 3) {
        // Bytes past the end count as 0 and their digits become '='. A lone 0x4D gives the six-bit
        // groups 19 and 16, so "TQ==".
        const uint32_t n = (static_cast<uint32_t>(in[k]) << 16) |
                           (k + 1 < in.size() ? static_cast<uint32_t>(in[k + 1]) << 8 : 0) |
                           (k + 2 < in.size() ? in[k + 2] : 0);
        out.push_back(kDigits[(n >> 18) & 63]);
        out.push_back(kDigits[(n >> 12) & 63]);
        out.push_back(k + 1 < in.size() ? kDigits[(n >> 6) & 63] : '=');
        out.push_back(k + 2 < in.size() ? kDigits[n & 63] : '=');
    }
    return out;
}

std::string quoted(const std::string& text) {
    return viewJsonString(text);
}
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string tableJson(const ViewTable& t) {
    std::string json =
        "{\"name\":" + quoted(t.name) + ",\"rows\":" + std::to_string(t.rows()) + ",\"columns\":[";
    for (size_t k = 0; k < t.columns.size(); ++k) {
        const ViewColumn& c = t.columns[k];
        json += (k ? "," : "") + std::string("{\"name\":") + quoted(c.name) +
                ",\"scale\":" + number(c.scale) + ",\"wide\":" + (c.wide ? "true" : "false") + "}";
    }
    return json + "]}";
}

std::string sessionJson(const ViewSession& s, const ViewPageInfo& info) {
    const IntakeDiagnostics& d = info.intake;
    std::string json =
        "{\"format\":1,\"capture\":" + quoted(info.capture) + ",\"replay\":" + quoted(info.replay) +
        ",\"truth\":" + quoted(info.truth) + ",\"predicted\":" + (s.predicted ? "true" : "false") +
        ",\"horizonMs\":" + number(info.horizonMs) + ",\"summary\":" + quoted(info.summary) +
        ",\"channelKey\":" + (info.channelKeySet ? std::to_string(info.channelKey) : "null");
    // The names the tables' columns and outcome codes use, from their one list each.
    const char* separator = ",\"devices\":[";
    // The separator opens the array before the first name and is a comma after it, so the opening
    // bracket depends on the list having at least one entry.
    for (const char* device : kDeviceNames) {
        json += separator + quoted(device);
        separator = ",";
    }
    separator = "],\"outcomes\":[";
    for (int o = 0; o < REPLAY_OUTCOME_COUNT; ++o) {
        json += separator + quoted(replayOutcomeName(static_cast<ReplayOutcome>(o)));
        separator = ",";
    }
    json += "]";
    // Inserted as it stands, so it must already be JSON; quoting it would turn the object into a
    // string.
    if (!info.live.empty()) json += ",\"live\":" + info.live;
    json += ",\"intake\":" + viewIntakeJson(d);
    json += ",\"tables\":[" + tableJson(s.frames);
    for (const ViewTable& t : s.extra) json += "," + tableJson(t);
    json += "],\"marks\":[";
    for (size_t k = 0; k < s.marks.size(); ++k) {
        const ViewMark& m = s.marks[k];
        json += (k ? ",[" : "[") + quoted(m.kind) + "," + quoted(m.detail) + "," +
                std::to_string(m.start) + "," + std::to_string(m.end) + "]";
    }
    return json + "]}";
}

std::string asText(const unsigned char* bytes, size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

// "</script" inside an inlined script would end its element early; "<\/script" means the same
// in a JavaScript string, regular expression or comment, where alone it can stand.
std::string inlineScript(const unsigned char* text, size_t size) {
    std::string s = asText(text, size);
    for (size_t at = s.find("</script"); at != std::string::npos; at = s.find("</script", at)) {
        // Only the two characters "</" are replaced. The text at `at` then no longer matches, so
        // searching on from the same place cannot find it again.
        s.replace(at, 2, "<\\/");
    }
    return s;
}

// The template's @NAME@ fields: the small ones wherever they stand, then the large ones, each
// once and in the order given, written straight to the file.
bool fillTemplate(FILE* out, const std::vector<std::pair<std::string, std::string>>& small,
                  const std::vector<std::pair<std::string, std::string>>& large,
                  std::string* error) {
    std::string page = asText(kViewHtml, kViewHtmlSize);
    for (const auto& field : small) {
        const std::string marker = "@" + field.first + "@";
        // The search goes on behind the inserted value, so a value that holds its own marker is
        // not expanded without end.
        for (size_t at = page.find(marker); at != std::string::npos;
             at = page.find(marker, at + field.second.size())) {
            page.replace(at, marker.size(), field.second);
        }
    }
    // From here `at` only moves forward through the template. Inserted large fields are never
    // searched, so a marker inside a script or the JSON stays as it is, but `large` must follow
    // the template's order: a field whose marker stands earlier counts as lacking.
    size_t at = 0;
    for (const auto& field : large) {
        const std::string marker = "@" + field.first + "@";
        const size_t next = page.find(marker, at);
        if (next == std::string::npos) {
            *error = "the page template lacks " + marker;
            return false;
        }
        // Short writes are not tested here: the stream keeps its error flag, which viewWritePage
        // reads at the end.
        std::fwrite(page.data() + at, 1, next - at, out);
        std::fwrite(field.second.data(), 1, field.second.size(), out);
        at = next + marker.size();
    }
    std::fwrite(page.data() + at, 1, page.size() - at, out);
    return true;
}

// Quotes are left alone, so the result suits text between tags, not an attribute's value.
std::string escapeHtml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '&') {
            out += "&amp;";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string viewIntakeJson(const IntakeDiagnostics& d) {
    // Every counter under its name in the record, in its order.
    std::string json;
    const char* separator = "{";
// Expanded once for each counter of the list: #name makes the key and d.name reads the field, so
// key and value cannot drift apart.
#define BRIX_COUNTER_JSON(name, what)                                           \
    json += std::string(separator) + "\"" #name "\":" + std::to_string(d.name); \
    separator = ",";
    BRIX_INTAKE_COUNTERS(BRIX_COUNTER_JSON)
#undef BRIX_COUNTER_JSON
    return json + "}";
}

std::string viewJsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '<':
                // Every "<": neither "</script" nor "<!--" can then start inside a script element.
                out += "\\u003c";
                break;
            default:
                // Without the cast, bytes from 0x80 up would be negative where char is signed and
                // be escaped as control characters; with it UTF-8 text passes unchanged.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out.push_back(c);
                }
        }
    }
    return out + "\"";
}

std::vector<uint8_t> viewEncodeTables(const ViewSession& session) {
    std::vector<uint8_t> raw;
    for (const ViewColumn& c : session.frames.columns) putColumn(c, &raw);
    for (const ViewTable& t : session.extra) {
        for (const ViewColumn& c : t.columns) putColumn(c, &raw);
    }
    return raw;
}

bool viewWritePage(FILE* out, const ViewSession& session, const ViewPageInfo& info,
                   std::string* error) {
    // Compression and the script check come before any output, so a failure in either leaves `out`
    // untouched. A missing marker is found later, when part of the page may already be written.
    std::vector<uint8_t> packed;
    if (!gzip(viewEncodeTables(session), &packed)) {
        *error = "compressing the session's data failed";
        return false;
    }
    // "<!--" in a script element changes how the parser looks for its end.
    const std::string three = inlineScript(kThreeModule, kThreeModuleSize);
    const std::string script = inlineScript(kViewJs, kViewJsSize);
    // The live module only in a live page: a capture's page never grows.
    const std::string live = info.live.empty() ? "" : inlineScript(kViewLiveJs, kViewLiveJsSize);
    if (three.find("<!--") != std::string::npos || script.find("<!--") != std::string::npos ||
        live.find("<!--") != std::string::npos) {
        *error = "a script of the page holds \"<!--\", which would break the page";
        return false;
    }
    // LIVE is passed even when empty, so that its marker disappears from a capture's page.
    const bool filled = fillTemplate(out, {{"TITLE", escapeHtml(info.capture)}},
                                     {{"STYLE", asText(kViewCss, kViewCssSize)},
                                      {"SESSION", sessionJson(session, info)},
                                      {"DATA", base64(packed)},
                                      {"THREE", three},
                                      {"LIVE", live},
                                      {"SCRIPT", script}},
                                     error);
    if (filled && std::ferror(out) != 0) {
        *error = std::string("writing the page failed: ") + std::strerror(errno);
        return false;
    }
    return filled;
}
