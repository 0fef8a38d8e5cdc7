// Compares power_vector with pow, bit for bit, on float bit patterns: for each
// exponent from 2 to `last`, every one of the 2^32 patterns, or every `stride`-th
// for a quick sample. A sample also takes as many patterns, evenly spread, from
// the narrower range where the power is a normal float, which for high exponents
// is a thin band around 1 and -1 that a stride over all patterns would barely
// touch. Prints the first mismatch of each thread and exits 1.
//
//     power_sweep [stride [last]]
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "report/fit.h"

namespace {

constexpr std::uint64_t kPatterns = std::uint64_t{1} << 32;
constexpr std::size_t kBatch = 4096;  // patterns per call of power_vector

// The float with these bits, and the bits of a float.
float from_bits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t to_bits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

struct Mismatch {
    bool found = false;
    std::int32_t exponent = 0;
    std::uint32_t pattern = 0;
    float fast = 0;
    float expected = 0;
};

// Checks one batch of patterns; records the first mismatch. Returns how many.
std::size_t check(std::int32_t exponent, const std::vector<std::uint32_t>& patterns,
                  Mismatch* mismatch)
{
    std::vector<float> x(patterns.size());
    std::transform(patterns.begin(), patterns.end(), x.begin(), from_bits);
    const std::vector<float> fast =
        power_vector(exponent, static_cast<std::int32_t>(x.size()), x.data());
    for (std::size_t k = 0; k < x.size(); ++k) {
        const float expected =
            static_cast<float>(std::pow(static_cast<double>(x[k]), static_cast<double>(exponent)));
        if (to_bits(fast[k]) != to_bits(expected) && !mismatch->found) {
            *mismatch = {true, exponent, patterns[k], fast[k], expected};
        }
    }
    return x.size();
}

// Patterns first, first + step, ... below `end`, with each one's negative when
// `both_signs`, in batches; returns how many were checked.
std::uint64_t sweep(std::int32_t exponent, std::uint64_t first, std::uint64_t end,
                    std::uint64_t step, bool both_signs, Mismatch* mismatch)
{
    std::vector<std::uint32_t> patterns;
    std::uint64_t checked = 0;
    for (std::uint64_t bits = first; bits < end; bits += step) {
        patterns.push_back(static_cast<std::uint32_t>(bits));
        if (both_signs) patterns.push_back(static_cast<std::uint32_t>(bits) | 0x80000000u);
        if (patterns.size() >= kBatch) {
            checked += check(exponent, patterns, mismatch);
            patterns.clear();
        }
    }
    return checked + check(exponent, patterns, mismatch);
}

// The positive patterns whose power lies between 2^-150 and 2^129: below that it
// is zero, above it infinite.
void normal_range(std::int32_t exponent, std::uint64_t* first, std::uint64_t* end)
{
    *first = to_bits(static_cast<float>(std::exp2(-150.0 / exponent)));
    *end = to_bits(static_cast<float>(std::exp2(129.0 / exponent))) + std::uint64_t{1};
}

}  // namespace

int main(int argc, char** argv)
{
    const std::uint64_t stride = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
    const long last = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 8;
    if (stride == 0 || last < 2) return 2;
    // Two threads at most: the machines this runs on are shared.
    const unsigned threads = std::min(2u, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<Mismatch> mismatches(threads);
    std::vector<std::uint64_t> counts(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (std::int32_t exponent = 2; exponent <= last; ++exponent) {
                counts[t] +=
                    sweep(exponent, t * stride, kPatterns, threads * stride, false, &mismatches[t]);
                if (stride == 1) continue;
                std::uint64_t first, end;
                normal_range(exponent, &first, &end);
                const std::uint64_t step =
                    std::max<std::uint64_t>(1, (end - first) * stride / (kPatterns / 2));
                counts[t] +=
                    sweep(exponent, first + t * step, end, threads * step, true, &mismatches[t]);
            }
        });
    }
    std::uint64_t total = 0;
    int status = 0;
    for (unsigned t = 0; t < threads; ++t) {
        workers[t].join();
        total += counts[t];
        const Mismatch& m = mismatches[t];
        if (m.found) {
            std::printf(
                "mismatch at 0x%08x (%.9g) to the power %d: power_vector gives %.9g, "
                "pow %.9g\n",
                m.pattern, static_cast<double>(from_bits(m.pattern)), m.exponent,
                static_cast<double>(m.fast), static_cast<double>(m.expected));
            status = 1;
        }
    }
    std::printf("%llu powers checked, exponents 2 to %ld, stride %llu\n",
                static_cast<unsigned long long>(total), last,
                static_cast<unsigned long long>(stride));
    return status;
}
