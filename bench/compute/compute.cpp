// A compute-bound image for measuring CPU engines against each other: a
// table CRC-32 over 4 KiB, a shell sort of 512 integers, a tokenizer and a
// single-precision FPU loop, each repeated, with no peripheral access at all.
// It prints one line of results through semihosting (SYS_WRITE0) and ends
// through SYS_EXIT, so that the same ELF runs, and is timed, unchanged on
// efr32emu --semihosting, on plain Unicorn (raw-run) and on any other
// Cortex-M4 with flash at 0 and RAM at 0x20000000. Every engine must print
// the same line.
//
// Freestanding: the reset handler enables the FPU, zeroes .bss and calls
// run(); there is no C runtime.
#include <cstdint>

namespace {

// The repeats: about 570 million instructions in all, near half a second on a
// fast engine.
constexpr unsigned crc_rounds = 1400;
constexpr unsigned sort_rounds = 1200;
constexpr unsigned token_rounds = 19000;
constexpr unsigned float_rounds = 28'000'000;

constexpr std::uint32_t sys_write0 = 0x04;
constexpr std::uint32_t sys_exit = 0x18;
constexpr std::uint32_t application_exit = 0x20026;

std::uint32_t semihost(std::uint32_t operation, std::uint32_t parameter)
{
    register std::uint32_t r0 asm("r0") = operation;
    register std::uint32_t r1 asm("r1") = parameter;
    asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

void write(const char* text) { semihost(sys_write0, reinterpret_cast<std::uintptr_t>(text)); }

struct Random {
    std::uint32_t state;
    std::uint32_t next()
    {
        state = state * 1664525U + 1013904223U;
        return state;
    }
};

std::uint32_t crc_table[256];
std::uint8_t crc_data[4096];

std::uint32_t crc_work()
{
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        }
        crc_table[n] = c;
    }
    Random random{1};
    for (auto& byte : crc_data) {
        byte = static_cast<std::uint8_t>(random.next() >> 24);
    }
    std::uint32_t crc = 0xFFFFFFFFU;
    for (unsigned round = 0; round < crc_rounds; ++round) {
        for (const auto byte : crc_data) {
            crc = crc_table[(crc ^ byte) & 0xFFU] ^ (crc >> 8);
        }
    }
    return ~crc;
}

std::uint32_t sort_data[512];

std::uint32_t sort_work()
{
    constexpr unsigned gaps[] = {301, 132, 57, 23, 10, 4, 1};
    constexpr unsigned n = sizeof sort_data / sizeof sort_data[0];
    Random random{7};
    std::uint32_t sum = 0;
    for (unsigned round = 0; round < sort_rounds; ++round) {
        for (auto& value : sort_data) {
            value = random.next();
        }
        for (const unsigned gap : gaps) {
            for (unsigned i = gap; i < n; ++i) {
                const std::uint32_t value = sort_data[i];
                unsigned j = i;
                for (; j >= gap && sort_data[j - gap] > value; j -= gap) {
                    sort_data[j] = sort_data[j - gap];
                }
                sort_data[j] = value;
            }
        }
        for (unsigned i = 0; i < n; ++i) {
            sum = sum * 31U + sort_data[i] * (i + 1);
        }
    }
    return sum;
}

constexpr const char text[] = "The quick brown fox, 42 times over, jumps; 7 lazy dogs (and 1999 cats) watch. "
                              "Read 128 bytes, write 64: then 3 more? Yes! Values 10, 20 and 30 add to 60; "
                              "the rest is words, words and words, 5 of them at 1 time.";

char word[32];

std::uint32_t token_work()
{
    std::uint32_t words = 0;
    std::uint32_t numbers = 0;
    std::uint32_t marks = 0;
    std::uint32_t sum = 0;
    for (unsigned round = 0; round < token_rounds; ++round) {
        const char* p = text;
        while (*p != '\0') {
            const char c = *p;
            if (c >= '0' && c <= '9') {
                std::uint32_t value = 0;
                while (*p >= '0' && *p <= '9') {
                    value = value * 10 + static_cast<std::uint32_t>(*p - '0');
                    ++p;
                }
                ++numbers;
                sum += value;
            } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                std::uint32_t hash = 5381;
                char* out = word;
                while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) {
                    *out = static_cast<char>(*p | 0x20); // the word, lower case
                    hash = hash * 33U + static_cast<std::uint32_t>(*out++);
                    ++p;
                }
                *out = '\0';
                ++words;
                sum ^= hash;
            } else {
                if (c != ' ') {
                    ++marks;
                }
                ++p;
            }
        }
    }
    return sum + words * 65536U + numbers * 256U + marks;
}

std::uint32_t float_work()
{
    float x = 0.5F;
    float sum = 0.0F;
    for (unsigned i = 0; i < float_rounds; ++i) {
        x = x * 0.999F + 0.0015F;
        sum += __builtin_sqrtf(x) * 0.001F;
        if (sum > 1000.0F) {
            sum -= 1000.0F;
        }
    }
    std::uint32_t bits = 0;
    __builtin_memcpy(&bits, &sum, sizeof bits);
    return bits;
}

void put_hex(char*& out, std::uint32_t value)
{
    for (int shift = 28; shift >= 0; shift -= 4) {
        *out++ = "0123456789abcdef"[(value >> shift) & 0xFU];
    }
}

void put_text(char*& out, const char* text_part)
{
    while (*text_part != '\0') {
        *out++ = *text_part++;
    }
}

char line[96];

[[noreturn]] void run()
{
    const std::uint32_t results[] = {crc_work(), sort_work(), token_work(), float_work()};
    const char* names[] = {"compute: crc ", " sort ", " tokens ", " float "};
    char* out = line;
    for (unsigned i = 0; i < 4; ++i) {
        put_text(out, names[i]);
        put_hex(out, results[i]);
    }
    put_text(out, "\n");
    *out = '\0';
    write(line);
    for (;;) {
        semihost(sys_exit, application_exit);
    }
}

} // namespace

extern "C" {
extern std::uint32_t __bss_start[];
extern std::uint32_t __bss_end[];
extern std::uint32_t __initial_sp[];

[[noreturn]] void Reset_Handler()
{
    // CP10 and CP11 full access, then the FPU is usable after the barrier.
    *reinterpret_cast<volatile std::uint32_t*>(0xE000ED88) |= 0xFU << 20;
    asm volatile("dsb\n isb" ::: "memory");
    for (std::uint32_t* word = __bss_start; word != __bss_end; ++word) {
        *word = 0;
    }
    run();
}

[[noreturn]] void Fault_Handler()
{
    for (;;) {}
}

using Vector = void (*)();
[[gnu::section("RESET"), gnu::used]] const Vector vectors[16] = {
    reinterpret_cast<Vector>(__initial_sp),
    Reset_Handler,
    Fault_Handler,
    Fault_Handler,
    Fault_Handler,
    Fault_Handler,
    Fault_Handler,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    Fault_Handler,
    Fault_Handler,
    nullptr,
    Fault_Handler,
    Fault_Handler,
};
}
