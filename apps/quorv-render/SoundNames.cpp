/*
 * Lists the library's chips and voices by name, asking the library instead of keeping a table
 * here, so new names appear by themselves.
 */
#include "quorv-render/SoundNames.hpp"

#include <cctype>

namespace quorv {

namespace {

// "fm12" -> "fm" and 12; a name without a number gets -1.
std::string stemOf(const std::string& name, int* number) {
    // Steps back over trailing digits only; digits elsewhere in the name stay in the stem.
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    *number = digits < name.size() ? std::stoi(name.substr(digits)) : -1;
    return name.substr(0, digits);
}

}  // namespace

const std::vector<uint32_t>& chipBits() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const std::vector<uint32_t> bits = [] {
        std::vector<uint32_t> named;
        for (int bit = 0; bit < 32; ++bit) {
            if (quorv_chip_name(1u << bit) != nullptr) named.push_back(1u << bit);
        }
        return named;
    }();
    return bits;
}

std::string chipNames(const char* separator) {
    std::string out;
    for (uint32_t chip : chipBits())
        out += (out.empty() ? "" : separator) + std::string(quorv_chip_name(chip));
    return out;
}

// Extends a run while the stem is the same and the number is exactly one higher. From fm1 it
// reaches fm6 and prints "fm1..fm6"; dac has number -1 and stands alone.
std::string voiceRanges() {
    std::string out;
    const int count = quorv_voice_count();
    for (int v = 0; v < count;) {
        int first = 0;
        const std::string stem = stemOf(quorv_voice_name(v), &first);
        int last = v;
        for (int next = 0; first >= 0 && last + 1 < count &&
                           stemOf(quorv_voice_name(last + 1), &next) == stem &&
                           next == first + (last + 1 - v);) {
            ++last;
        }
        if (!out.empty()) out += ", ";
        out += quorv_voice_name(v);
        // A run needs three voices to be shortened; two are written out, as in "x1, x2".
        if (last - v >= 2) {
            out += std::string("..") + quorv_voice_name(last);
        } else if (last > v) {
            for (int w = v + 1; w <= last; ++w) out += std::string(", ") + quorv_voice_name(w);
        }
        v = last + 1;
    }
    return out;
}

}  // namespace quorv
