// The semihosting servicer in-process, on a small memory of its own: each
// call with its edge cases, bad pointers and lengths, files under the root
// (by the kernel's resolution and name by name), the exit rules.
#include "semihosting/heap_info.hpp"
#include "semihosting/servicer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace emu::semihosting;

constexpr std::uint32_t rom_base = 0x0; // readable only
constexpr std::uint32_t ram_base = 0x20000000;
constexpr std::uint32_t ram_size = 0x1000;
constexpr std::uint32_t minus_one = 0xFFFFFFFF;

// Two separate regions: 0x100 bytes of ROM at 0, filled with 0xAA, and 0x1000 bytes of zeroed RAM
// at 0x20000000. The overrides are what the servicer sees and check their ranges; put, words, word
// and text are for the tests and index the RAM directly, so their addresses must lie inside it.
class FakeMemory : public GuestMemory {
public:
    std::vector<std::uint8_t> rom = std::vector<std::uint8_t>(0x100, 0xAA);
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(ram_size, 0);

    // The sum is done in 64 bits so that a huge length cannot wrap back into range: offset 0x200
    // plus 0xFFFFFFFF is 0x1000001FF, far above 0x1000, where 32 bits would give 0x1FF and pass. A
    // range that ends exactly at the region's end is inside.
    static bool inside(std::uint32_t base, std::size_t size, std::uint32_t address, std::uint32_t bytes)
    {
        return address >= base && std::uint64_t{address} - base + bytes <= size;
    }
    bool readable(std::uint32_t address, std::uint32_t size) const override
    {
        // A range has to lie whole in one region; writable covers the RAM, and the ROM is added
        // only here, which is what makes it read-only.
        return inside(rom_base, rom.size(), address, size) || writable(address, size);
    }
    bool writable(std::uint32_t address, std::uint32_t size) const override
    {
        return inside(ram_base, ram.size(), address, size);
    }
    bool read(std::uint32_t address, std::span<std::uint8_t> bytes) const override
    {
        if (!readable(address, static_cast<std::uint32_t>(bytes.size()))) {
            return false;
        }
        // Past the check the whole range lies in one region, so its first address is enough to
        // tell which.
        const auto& from = address >= ram_base ? ram : rom;
        std::copy_n(from.begin() + (address - (address >= ram_base ? ram_base : rom_base)), bytes.size(),
                    bytes.begin());
        return true;
    }
    bool write(std::uint32_t address, std::span<const std::uint8_t> bytes) override
    {
        // Checked before anything is copied, so a refused write leaves the RAM as it was.
        if (!writable(address, static_cast<std::uint32_t>(bytes.size()))) {
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), ram.begin() + (address - ram_base));
        return true;
    }

    // Stores the characters alone, with no NUL after them; a test that needs one has to put it in
    // the view. The address comes back so that the call can stand as an argument.
    std::uint32_t put(std::uint32_t address, std::string_view text)
    {
        std::copy(text.begin(), text.end(), ram.begin() + (address - ram_base));
        return address;
    }
    // Stores each value little-endian, lowest byte first: 0x20000100 becomes 00 01 00 20.
    // Returning the address lets a test build a parameter block and pass it to a call in one
    // expression.
    std::uint32_t words(std::uint32_t address, std::initializer_list<std::uint32_t> values)
    {
        std::uint32_t at = address - ram_base;
        for (const std::uint32_t value : values) {
            for (int b = 0; b < 4; ++b) {
                ram[at++] = static_cast<std::uint8_t>(value >> (8 * b));
            }
        }
        return address;
    }
    // The inverse of words: puts four little-endian bytes back together.
    std::uint32_t word(std::uint32_t address) const
    {
        const std::uint32_t at = address - ram_base;
        return std::uint32_t{ram[at]} | std::uint32_t{ram[at + 1]} << 8 | std::uint32_t{ram[at + 2]} << 16 |
               std::uint32_t{ram[at + 3]} << 24;
    }
    // Takes a size instead of stopping at a NUL, so a test can check the terminator as well.
    std::string text(std::uint32_t address, std::size_t size) const
    {
        const auto from = ram.begin() + (address - ram_base);
        return {from, from + static_cast<std::ptrdiff_t>(size)};
    }
};

// Where the tests keep their parameter blocks, names and buffers.
constexpr std::uint32_t block = ram_base;
// The areas are spaced so that one call can use them together: 0x100 bytes for the block, 0x100
// for the first name, 0x600 for the buffer. A longer text would run into the next area.
constexpr std::uint32_t name_at = ram_base + 0x100;
constexpr std::uint32_t buffer = ram_base + 0x200;
constexpr std::uint32_t second_name_at = ram_base + 0x800;

// A fresh directory for one test, deleted with all it holds when the object goes. Not copyable,
// since two owners would both delete it.
class Folder {
public:
    Folder()
    {
        // mkdtemp replaces the six X's in place, so it needs a string it may write to; the name it
        // leaves there is unique, and tests running side by side do not meet.
        std::string pattern = (std::filesystem::temp_directory_path() / "semihosting-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    // remove_all deletes symbolic links without following them, so clearing one folder does not
    // touch what its links point to in another.
    ~Folder() { std::filesystem::remove_all(path_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened gives an empty string, the same as an empty file; tests that care
// about the difference ask exists.
std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test calls start first, as the servicer is null until then. The helpers below lay out a
// parameter block in the fake RAM, make the call and hand back r0; the console and clock given to
// the servicer work on this object's own fields, so a test can change typed or ticks between
// calls.
class Semihosting : public ::testing::Test {
public:
    FakeMemory memory;
    std::string out;
    std::string err;
    // Input not yet read; the console callback takes it from the front, and once it is empty the
    // servicer sees the end of input.
    std::string typed;
    std::uint64_t ticks = 0;
    // Declared after the strings and ticks, so it is destroyed before them: its callbacks refer to
    // them through this.
    std::unique_ptr<Servicer> servicer;

    // Without a root no file can be reached, only the console and the features file. Without a
    // resolution the servicer picks its own way of resolving paths.
    void start(std::optional<std::string> root, std::string command_line = "image.elf",
               std::optional<FileRoot::Resolution> resolution = std::nullopt)
    {
        Console console{[this](ConsoleStream stream, std::span<const std::uint8_t> bytes) {
                            (stream == ConsoleStream::out ? out : err).append(bytes.begin(), bytes.end());
                        },
                        [this](std::span<std::uint8_t> bytes) {
                            // Hands over as much as there is, up to what was asked, and returns 0
                            // when nothing is left.
                            const std::size_t n = std::min(bytes.size(), typed.size());
                            std::copy_n(typed.begin(), n, bytes.begin());
                            typed.erase(0, n);
                            return n;
                        }};
        // Ticks run at 19 MHz and move only when a test sets them; the wall clock is a separate
        // fixed number of seconds.
        Clock clock{[this] { return ticks; }, 19'000'000, [] { return std::int64_t{1'700'000'000}; }};
        servicer = std::make_unique<Servicer>(
            Settings{std::move(root), std::move(command_line), {1, 2, 3, 4}, resolution}, std::move(console),
            std::move(clock));
    }
    // For calls that must return to the program: a reply that asks for an exit fails the test. The
    // exit tests therefore go to the servicer directly.
    std::uint32_t call(std::uint32_t operation, std::uint32_t parameter)
    {
        const Reply reply = servicer->call(operation, parameter, memory);
        EXPECT_FALSE(reply.exit);
        return reply.r0;
    }
    // The errno of the last failure. Read it right after the call under test, since a later
    // failure replaces it.
    std::uint32_t error() { return call(sys_errno, 0); }
    // The block is name address, mode, length. The name has no NUL and may be followed by the tail
    // of a longer earlier one, so the length alone says where it ends.
    std::uint32_t open(std::string_view path, std::uint32_t mode)
    {
        memory.put(name_at, path);
        return call(sys_open, memory.words(block, {name_at, mode, static_cast<std::uint32_t>(path.size())}));
    }
    // Returns the number of bytes not written, so 0 is full success. The text goes through the
    // shared buffer and overwrites what an earlier read left there.
    std::uint32_t write(std::uint32_t handle, std::string_view text)
    {
        memory.put(buffer, text);
        return call(sys_write,
                    memory.words(block, {handle, buffer, static_cast<std::uint32_t>(text.size())}));
    }
    // Returns the number of bytes not filled: 0 for a full read, the whole size at the end of the
    // data, something between for a short read, and minus_one for an error.
    std::uint32_t read(std::uint32_t handle, std::uint32_t size)
    {
        return call(sys_read, memory.words(block, {handle, buffer, size}));
    }
    // Writes only the first word of the block; the words after it keep what the previous call put
    // there.
    std::uint32_t on_handle(std::uint32_t operation, std::uint32_t handle)
    {
        return call(operation, memory.words(block, {handle}));
    }
    std::uint32_t remove(std::string_view path)
    {
        memory.put(name_at, path);
        return call(sys_remove, memory.words(block, {name_at, static_cast<std::uint32_t>(path.size())}));
    }
    // Both names are needed at the same time, hence a second address; the block holds address and
    // length for each.
    std::uint32_t rename(std::string_view from, std::string_view to)
    {
        memory.put(name_at, from);
        memory.put(second_name_at, to);
        return call(sys_rename, memory.words(block, {name_at, static_cast<std::uint32_t>(from.size()),
                                                     second_name_at, static_cast<std::uint32_t>(to.size())}));
    }
};

TEST_F(Semihosting, ConsoleWritesToItsStreamsInOrderAndReadsWhatIsTyped)
{
    start(std::nullopt);
    // The same name opens three different streams, told apart by mode: 0 reads the input, 4 is the
    // output, 8 the error stream.
    const std::uint32_t in = open(":tt", 0);
    const std::uint32_t stdout_handle = open(":tt", 4);
    const std::uint32_t stderr_handle = open(":tt", 8);
    ASSERT_NE(in, minus_one);
    ASSERT_NE(stdout_handle, minus_one);
    ASSERT_NE(stderr_handle, minus_one);
    EXPECT_EQ(write(stdout_handle, "one "), 0U);
    memory.put(name_at, "x");
    // The parameter is the address of the character, not the character itself.
    call(sys_writec, name_at);
    // The length is given because a view made from the literal alone would stop before the NUL,
    // which is what ends the string for sys_write0.
    memory.put(name_at, std::string_view("two\0", 4));
    call(sys_write0, name_at);
    EXPECT_EQ(write(stderr_handle, "oops"), 0U);
    EXPECT_EQ(out, "one xtwo");
    EXPECT_EQ(err, "oops");

    typed = "line\nrest";
    EXPECT_EQ(read(in, 5), 0U); // all five filled
    EXPECT_EQ(memory.text(buffer, 5), "line\n");
    EXPECT_EQ(read(in, 10), 6U);  // what is left: four bytes of ten
    EXPECT_EQ(read(in, 10), 10U); // the end of input: nothing read
    typed = "k";
    // Unlike sys_read, this returns the character itself in r0, and minus_one when there is none.
    EXPECT_EQ(call(sys_readc, 0), std::uint32_t{'k'});
    EXPECT_EQ(call(sys_readc, 0), minus_one);

    EXPECT_EQ(on_handle(sys_istty, stdout_handle), 1U);
    // A handle works only in the direction it was opened for; the other way is EBADF, the same as
    // for a closed one.
    EXPECT_EQ(write(in, "x"), minus_one);
    EXPECT_EQ(error(), std::uint32_t{EBADF});
    EXPECT_EQ(read(stdout_handle, 1), minus_one);
    // The offset here is just what the previous block left in its second word; a console stream
    // refuses a seek to any position.
    EXPECT_EQ(on_handle(sys_seek, stdout_handle), minus_one);
    EXPECT_EQ(on_handle(sys_flen, stdout_handle), minus_one);
    EXPECT_EQ(on_handle(sys_close, stdout_handle), 0U);
    EXPECT_EQ(write(stdout_handle, "gone"), minus_one);
    EXPECT_EQ(error(), std::uint32_t{EBADF});
    EXPECT_EQ(out, "one xtwo");
}

TEST_F(Semihosting, FeaturesFileTellsTheExtensionsServed)
{
    start(std::nullopt);
    const std::uint32_t features = open(":semihosting-features", 0);
    ASSERT_NE(features, minus_one);
    EXPECT_EQ(on_handle(sys_flen, features), 5U);
    EXPECT_EQ(on_handle(sys_istty, features), 0U);
    // Eight bytes asked for, five in the file, so three stay unfilled.
    EXPECT_EQ(read(features, 8), 3U);
    EXPECT_EQ(memory.text(buffer, 5), std::string("SHFB\x03"));
    // Offset 4 is the last byte, so the read of two below fills one and reports one missing.
    EXPECT_EQ(call(sys_seek, memory.words(block, {features, 4})), 0U);
    EXPECT_EQ(read(features, 2), 1U);
    EXPECT_EQ(memory.ram[buffer - ram_base], 0x03);
    // Seeking past the end is allowed; the read after it finds nothing and reports both bytes
    // unfilled.
    EXPECT_EQ(call(sys_seek, memory.words(block, {features, 100})), 0U);
    EXPECT_EQ(read(features, 2), 2U);
    // The file can only be read: opening it to write fails, and so does writing through a handle
    // opened for reading.
    EXPECT_EQ(open(":semihosting-features", 4), minus_one);
    EXPECT_EQ(write(features, "x"), minus_one);
}

TEST_F(Semihosting, WithoutARootEveryFileCallFailsWithAnErrno)
{
    start(std::nullopt);
    EXPECT_EQ(open("file.txt", 4), minus_one);
    EXPECT_EQ(error(), std::uint32_t{EPERM});
    EXPECT_EQ(remove("file.txt"), minus_one);
    EXPECT_EQ(rename("a", "b"), minus_one);
    EXPECT_EQ(error(), std::uint32_t{EPERM});
    // The console does not depend on the root, so it still opens.
    EXPECT_NE(open(":tt", 4), minus_one);
}

TEST_F(Semihosting, SystemIsAlwaysRefused)
{
    start(std::nullopt);
    // Thirteen characters with the NUL, while the block gives the length without it, 12.
    memory.put(name_at, std::string_view("touch /tmp/x\0", 13));
    EXPECT_EQ(call(sys_system, memory.words(block, {name_at, 12})), minus_one);
    // The refusal does not depend on the block: an address that maps to nothing gets the same
    // answer.
    EXPECT_EQ(call(sys_system, 0xDEADBEEF), minus_one);
}

TEST_F(Semihosting, UnknownOperationIsAnErrorReturn)
{
    start(std::nullopt);
    EXPECT_EQ(call(0x0D, block), minus_one); // SYS_TMPNAM, not served
    EXPECT_EQ(error(), std::uint32_t{ENOSYS});
    EXPECT_EQ(call(0x12345, block), minus_one);
}

// Runs every test below once for each way of resolving paths. The two folders are siblings in the
// temporary directory, so a path that climbs out of root with ".." could reach outside.
class SemihostingFiles : public Semihosting, public ::testing::WithParamInterface<FileRoot::Resolution> {
public:
    Folder outside;
    Folder root;

    // The servicer chooses the kernel where it can; the other way is forced
    // here so that both are held to the same rules.
    void SetUp() override { start(root.path().string(), "", GetParam()); }
};

TEST_P(SemihostingFiles, WriteReadSeekAppendRemoveAndRename)
{
    // Makes sure the forced way is really in use; otherwise both runs could test the same one.
    ASSERT_EQ(servicer->resolution(), GetParam());
    std::filesystem::create_directory(root.path() / "logs");
    std::uint32_t file = open("/logs/out.txt", 4);
    ASSERT_NE(file, minus_one);
    EXPECT_EQ(write(file, "hello, world"), 0U);
    EXPECT_EQ(on_handle(sys_istty, file), 0U);
    EXPECT_EQ(on_handle(sys_close, file), 0U);
    EXPECT_EQ(contents(root.path() / "logs/out.txt"), "hello, world");

    file = open("logs/out.txt", 2); // r+: read, write, no truncation
    EXPECT_EQ(on_handle(sys_flen, file), 12U);
    // Offset 7 is the "w" of "hello, world"; 12 - 7 leaves five bytes, so a read of ten reports
    // five unfilled.
    EXPECT_EQ(call(sys_seek, memory.words(block, {file, 7})), 0U);
    EXPECT_EQ(read(file, 10), 5U);
    EXPECT_EQ(memory.text(buffer, 5), "world");
    EXPECT_EQ(read(file, 10), 10U); // at the end
    on_handle(sys_close, file);

    file = open("logs/out.txt", 8); // a
    EXPECT_EQ(write(file, "!"), 0U);
    on_handle(sys_close, file);
    EXPECT_EQ(contents(root.path() / "logs/out.txt"), "hello, world!");

    EXPECT_EQ(rename("logs/out.txt", "/kept.txt"), 0U);
    EXPECT_EQ(contents(root.path() / "kept.txt"), "hello, world!");
    EXPECT_EQ(remove("kept.txt"), 0U);
    EXPECT_FALSE(std::filesystem::exists(root.path() / "kept.txt"));
    EXPECT_EQ(remove("kept.txt"), minus_one);
    EXPECT_EQ(error(), std::uint32_t{ENOENT});
    EXPECT_EQ(open("missing.txt", 0), minus_one);
    EXPECT_EQ(error(), std::uint32_t{ENOENT});
}

TEST_P(SemihostingFiles, DotDotStopsAtTheRoot)
{
    std::filesystem::create_directory(root.path() / "sub");
    // One ".." undoes "sub" and the rest have nothing left to undo, so the file lands directly in
    // the root. "sub" exists, so that the name is good at each step.
    const std::uint32_t file = open("sub/../../../../escape.txt", 4);
    ASSERT_NE(file, minus_one);
    on_handle(sys_close, file);
    EXPECT_TRUE(std::filesystem::exists(root.path() / "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(root.path().parent_path() / "escape.txt"));
    // Both names of a rename get the same treatment as the name of an open.
    EXPECT_EQ(rename("/../escape.txt", "../../moved.txt"), 0U);
    EXPECT_TRUE(std::filesystem::exists(root.path() / "moved.txt"));
}

TEST_P(SemihostingFiles, LinkThatLeadsOutIsRefused)
{
    std::ofstream(outside.path() / "secret.txt") << "secret";
    std::filesystem::create_directory_symlink(outside.path(), root.path() / "out");
    std::filesystem::create_symlink(outside.path() / "secret.txt", root.path() / "secret.txt");
    // Leaves by a relative route: up to the directory both folders share, then down into the other
    // one.
    std::filesystem::create_symlink("../" + outside.path().filename().string() + "/secret.txt",
                                    root.path() / "relative.txt");
    // The last name does not exist outside. It must still fail with EACCES and not ENOENT, and
    // mode 4 must not create it.
    for (const char* path : {"out/secret.txt", "/secret.txt", "relative.txt", "out/new.txt"}) {
        for (const std::uint32_t mode : {0U, 4U}) {
            SCOPED_TRACE(std::string(path) + " mode " + std::to_string(mode));
            EXPECT_EQ(open(path, mode), minus_one);
            EXPECT_EQ(error(), std::uint32_t{EACCES});
        }
    }
    EXPECT_EQ(remove("out/secret.txt"), minus_one);
    EXPECT_EQ(rename("out/secret.txt", "here.txt"), minus_one);
    EXPECT_EQ(rename("/escape.txt", "out/there.txt"), minus_one);
    // Mode 4 truncates, so the text being whole shows that the refusal came before the target was
    // touched.
    EXPECT_EQ(contents(outside.path() / "secret.txt"), "secret");
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "new.txt"));
    // The link itself lives inside: removing it is allowed, its target stays.
    EXPECT_EQ(remove("secret.txt"), 0U);
    EXPECT_EQ(contents(outside.path() / "secret.txt"), "secret");
}

// A hard link is the file under one more name: root/hard_out may be the
// same file as one outside, which no path check sees. Any file with more
// than one name is refused, to read as well as to write, and nothing is
// truncated; the name itself, being inside, may still go.
TEST_P(SemihostingFiles, AFileWithAnotherNameIsRefused)
{
    std::ofstream(outside.path() / "secret.txt") << "secret";
    std::filesystem::create_hard_link(outside.path() / "secret.txt", root.path() / "hard_out");
    std::ofstream(root.path() / "inside.txt") << "inside";
    std::filesystem::create_hard_link(root.path() / "inside.txt", root.path() / "twin.txt");
    for (const char* path : {"hard_out", "/twin.txt"}) {
        // Read, update, write, write with read, and append. Modes 4 and 6 truncate, so the
        // contents are checked after the loop: a file emptied first and refused afterwards would
        // show there.
        for (const std::uint32_t mode : {0U, 2U, 4U, 6U, 8U}) {
            SCOPED_TRACE(std::string(path) + " mode " + std::to_string(mode));
            EXPECT_EQ(open(path, mode), minus_one);
            EXPECT_EQ(error(), std::uint32_t{EACCES});
        }
    }
    EXPECT_EQ(contents(outside.path() / "secret.txt"), "secret");
    EXPECT_EQ(contents(root.path() / "inside.txt"), "inside");
    EXPECT_EQ(remove("hard_out"), 0U);
    EXPECT_EQ(contents(outside.path() / "secret.txt"), "secret");
    // Back to one name: the file opens again.
    EXPECT_EQ(remove("twin.txt"), 0U);
    // The number of names belongs to the file, not to one path, so removing twin.txt is enough to
    // make inside.txt acceptable again.
    const std::uint32_t file = open("inside.txt", 4);
    EXPECT_NE(file, minus_one);
    on_handle(sys_close, file);
}

TEST_P(SemihostingFiles, OnlyRegularFilesOpen)
{
    std::filesystem::create_directory(root.path() / "folder");
    ASSERT_EQ(mkfifo((root.path() / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(open("folder", 0), minus_one);
    EXPECT_EQ(error(), std::uint32_t{EISDIR});
    // A slash alone names the root folder itself, which is no regular file either.
    EXPECT_EQ(open("/", 0), minus_one);
    EXPECT_EQ(open("fifo", 0), minus_one); // without blocking for a writer
    EXPECT_EQ(open("", 0), minus_one);
    EXPECT_EQ(error(), std::uint32_t{ENOENT});
    // The length covers the NUL in the middle. The system's own calls would stop at it and create
    // "a", so the name has to be refused before it gets that far.
    memory.put(name_at, std::string_view("a\0b", 3));
    EXPECT_EQ(call(sys_open, memory.words(block, {name_at, 4, 3})), minus_one);
    EXPECT_EQ(error(), std::uint32_t{EINVAL});
    EXPECT_FALSE(std::filesystem::exists(root.path() / "a"));
    // Modes run from 0 to 11, so 12 is the first one out of range.
    EXPECT_EQ(open("file", 12), minus_one); // no such mode
    EXPECT_EQ(error(), std::uint32_t{EINVAL});
}

INSTANTIATE_TEST_SUITE_P(Resolution, SemihostingFiles,
                         ::testing::Values(FileRoot::Resolution::kernel, FileRoot::Resolution::by_component),
                         [](const auto& resolution) {
                             return resolution.param == FileRoot::Resolution::kernel ? "kernel"
                                                                                     : "by_component";
                         });

// The kernel follows a relative link that stays inside, and refuses an
// absolute one even where it names a place inside (RESOLVE_BENEATH).
TEST(SemihostingRoot, ARelativeLinkThatStaysInsideIsFollowedByTheKernel)
{
    Folder root;
    std::filesystem::create_directory(root.path() / "real");
    std::filesystem::create_directory_symlink("real", root.path() / "alias");
    std::filesystem::create_directory_symlink(root.path() / "real", root.path() / "absolute");
    const FileRoot kernel(root.path().string());
    // No resolution was asked for, so this holds only where the running kernel offers its own; the
    // link rules checked next belong to that way alone.
    ASSERT_EQ(kernel.resolution(), FileRoot::Resolution::kernel);
    // FileRoot::open gives a descriptor the caller has to close, or a negated errno, as the
    // -EACCES below.
    const int fd = kernel.open("alias/file.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(std::filesystem::exists(root.path() / "real/file.txt"));
    EXPECT_EQ(kernel.open("absolute/file.txt", O_RDONLY, 0), -EACCES);
    // Name by name, every link is refused.
    const FileRoot components(root.path().string(), FileRoot::Resolution::by_component);
    // The file exists by now, so the refusal is about the link and not about a missing name.
    EXPECT_EQ(components.open("alias/file.txt", O_RDONLY, 0), -EACCES);
}

TEST(SemihostingRoot, MissingFolderIsRefusedByName)
{
    // Caught by hand instead of with EXPECT_THROW, because the message has to be looked at: it
    // must name the folder.
    try {
        const FileRoot root("/nonexistent/semihosting/root");
        FAIL() << "opened";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent/semihosting/root"), std::string::npos);
    }
}

TEST(SemihostingRoot, PathsAreTakenAsIfTheRootWereSlash)
{
    // Pure text work, with no folder behind it. Empty parts and "." are dropped, and ".." takes
    // away the part before it or, at the top, nothing: "a/../../b" goes a, empty, still empty, b.
    // Only the exact name ".." counts, so "..." and "..b" are ordinary names.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b", "a/b"}, {"/a/b", "a/b"}, {"//a//./b/", "a/b"}, {"../a", "a"},  {"a/../../b", "b"},
        {"/..", ""},    {".", ""},       {"a/b/..", "a"},      {"...", "..."}, {"a/..b", "a/..b"},
    };
    for (const auto& [path, inside] : cases) {
        EXPECT_EQ(path_in_root(path), inside) << path;
    }
}

TEST_F(Semihosting, BadPointersAndLengthsAreErrorReturns)
{
    Folder root;
    start(root.path().string());
    const std::uint32_t out_handle = open(":tt", 4);
    const std::uint32_t in_handle = open(":tt", 0);
    const std::uint32_t end = ram_base + ram_size;
    // In the order the table reads best; a few padding bytes in a test.
    struct Case { // NOLINT(clang-analyzer-optin.performance.Padding)
        const char* what;
        std::uint32_t operation;
        // A function and not a ready address, because all cases share one block: each has to fill
        // it just before its own call.
        std::function<std::uint32_t()> parameter; // sets up the block, gives its address
        int error = EFAULT;
    };
    const auto at = [this](std::initializer_list<std::uint32_t> values) {
        return memory.words(block, values);
    };
    // For cases where the address of the block itself is the bad value and there is nothing to set
    // up.
    const auto fixed = [](std::uint32_t address) { return [address] { return address; }; };
    // The blocks at fixed addresses fail at their edges too: sys_open reads three words, twelve
    // bytes, and end - 8 leaves room for eight; sys_elapsed writes eight and end - 4 has four.
    const Case cases[] = {
        {"open: block unmapped", sys_open, fixed(0x30000000)},
        {"open: block across the end of RAM", sys_open, fixed(end - 8)},
        {"open: name unmapped", sys_open,
         [&] {
             return at({0x30000000, 0, 4});
         }},
        {"open: name too long", sys_open,
         [&] {
             // This length also runs past the RAM, so ENAMETOOLONG instead of EFAULT shows that
             // the limit on names is applied first.
             return at({name_at, 0, 0x100000});
         },
         ENAMETOOLONG},
        {"write: buffer past the end", sys_write,
         [&] {
             // Two of the four bytes are in RAM. The call must fail as a whole, and the check of
             // out after the loop shows that those two were not printed.
             return at({out_handle, end - 2, 4});
         }},
        {"write: length near 4 GiB", sys_write,
         [&] {
             // In 32 bits the end would wrap to 0x200001FF, an address inside the RAM.
             return at({out_handle, buffer, 0xFFFFFFFF});
         }},
        {"read: into read-only memory", sys_read,
         [&] {
             // ROM is readable, so this fails only if the target is checked for writing. Nothing
             // is typed here, and the bad buffer still has to win over the end of input, which
             // would return 4.
             return at({in_handle, rom_base, 4});
         }},
        {"close: block wraps", sys_close, fixed(0xFFFFFFFE)},
        {"seek: block unmapped", sys_seek, fixed(0x40000000)},
        {"remove: name wraps", sys_remove,
         [&] {
             // The end wraps to 0x10, which is readable ROM, so looking at both ends alone would
             // not catch it.
             return at({0xFFFFFFF0, 0x20});
         }},
        {"rename: second name unmapped", sys_rename,
         [&] {
             // The first name is good, so the failure can only come from the second.
             return at({name_at, 1, 0x30000000, 1});
         }},
        {"cmdline: buffer unmapped", sys_get_cmdline,
         [&] {
             return at({0x30000000, 100});
         }},
        {"heapinfo: block pointer unmapped", sys_heapinfo, [&] { return at({0x30000000}); }},
        {"heapinfo: block in read-only memory", sys_heapinfo, [&] { return at({rom_base}); }},
        {"elapsed: block unmapped", sys_elapsed, fixed(end - 4)},
        {"iserror: block unmapped", sys_iserror, fixed(0x30000000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two reads agree: asking for the errno neither clears nor changes it.
        EXPECT_EQ(call(sys_errno, 0), call(sys_errno, 0));
        EXPECT_EQ(call(c.operation, c.parameter()), minus_one);
        EXPECT_EQ(error(), static_cast<std::uint32_t>(c.error));
        on_handle(sys_close, 0); // leaves EBADF, so that each case must set its own errno
    }
    memory.put(name_at, "x");
    EXPECT_EQ(call(sys_write0, end - 1), end - 1); // no NUL before the end: nothing printed
    call(sys_writec, 0x30000000);
    EXPECT_EQ(error(), std::uint32_t{EFAULT});
    EXPECT_EQ(out, "");
    // An exit request whose block cannot be read does not end the run; it comes back to the
    // program as an error like any other call.
    const Reply exit = servicer->call(sys_exit_extended, 0x30000000, memory);
    EXPECT_FALSE(exit.exit);
    EXPECT_EQ(exit.r0, minus_one);
}

TEST_F(Semihosting, ErrorStatusAndHandlesThatRunOut)
{
    Folder root;
    start(root.path().string());
    // The status counts as signed: -1 is an error, while 0x7FFFFFFF, the largest positive value,
    // is not.
    EXPECT_EQ(call(sys_iserror, memory.words(block, {minus_one})), 1U);
    EXPECT_EQ(call(sys_iserror, memory.words(block, {0x7FFFFFFF})), 0U);
    std::uint32_t handles = 0;
    // Opens until the servicer refuses; the bound keeps the test from running on if there were no
    // limit.
    while (open(":tt", 4) != minus_one) {
        ++handles;
        ASSERT_LT(handles, 1000U);
    }
    EXPECT_EQ(error(), std::uint32_t{EMFILE});
    EXPECT_EQ(on_handle(sys_close, 1), 0U);
    // As numbers are not handed out again at once, a program that still uses a closed handle gets
    // an error and not somebody else's stream.
    EXPECT_NE(open(":tt", 4), 1U); // a new number, not the closed one
}

TEST_F(Semihosting, VirtualTime)
{
    start(std::nullopt);
    // One hundredth of a second is 190,000 ticks, so this is 500,003 hundredths, the unit of
    // sys_clock. The total of 95,000,570,000 ticks does not fit 32 bits: sys_elapsed has to store
    // 22 in the high word and 511,289,488 in the low one.
    ticks = 19'000'000ULL * 5000 + 190'000ULL * 3; // 5000.03 s
    EXPECT_EQ(call(sys_clock, 0), 500'003U);
    EXPECT_EQ(call(sys_tickfreq, 0), 19'000'000U);
    EXPECT_EQ(call(sys_elapsed, buffer), 0U);
    EXPECT_EQ(memory.word(buffer), static_cast<std::uint32_t>(ticks));
    EXPECT_EQ(memory.word(buffer + 4), static_cast<std::uint32_t>(ticks >> 32));
    // Seconds from the wall clock, which do not follow the ticks.
    EXPECT_EQ(call(sys_time, 0), 1'700'000'000U);
}

TEST_F(Semihosting, CommandLineAndHeapInfo)
{
    start(std::nullopt, "prog.elf -v 3");
    // Thirteen characters and the NUL just fit in 14. The call writes the length without the NUL
    // back into the second word of the block.
    EXPECT_EQ(call(sys_get_cmdline, memory.words(block, {buffer, 14})), 0U);
    EXPECT_EQ(memory.text(buffer, 14), std::string("prog.elf -v 3\0", 14));
    EXPECT_EQ(memory.word(block + 4), 13U);
    EXPECT_EQ(call(sys_get_cmdline, memory.words(block, {buffer, 13})), minus_one); // no room for the NUL
    EXPECT_EQ(memory.word(block + 4), 13U);

    // One step more than the other calls: the block holds the address of the place that receives
    // the four words.
    EXPECT_EQ(call(sys_heapinfo, memory.words(block, {buffer})), 0U);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(memory.word(buffer + 4 * i), i + 1);
    }
}

TEST(SemihostingExit, ReasonAndCodeGiveTheExitStatus)
{
    struct Case {
        bool extended;
        std::uint32_t reason;
        std::uint32_t code;
        int status;
        const char* named; // in the line, or "" for none
    };
    // A plain exit carries only a reason: application_exit gives 0, all else here 1. The extended
    // one passes its code on from 0 to 255; 256 would be cut to 0 in an eight-bit exit status and
    // look like success, so it becomes 1 and the line says why.
    const Case cases[] = {
        {false, application_exit, 0, 0, ""},
        {false, 0x20023, 0, 1, "0x00020023 (ADP_Stopped_RunTimeErrorUnknown)"},
        {false, 0x12345, 0, 1, "0x00012345 (not a reason"},
        {true, application_exit, 0, 0, ""},
        {true, application_exit, 3, 3, ""},
        {true, application_exit, 255, 255, ""},
        {true, application_exit, 256, 1, "code 256, which no exit status can hold"},
        {true, application_exit, minus_one, 1, "code -1"},
        {true, 0x20020, 6, 1, "ADP_Stopped_BreakPoint), code 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.reason) + " " + std::to_string(c.code));
        FakeMemory memory;
        Servicer servicer({}, {}, {[] { return std::uint64_t{0}; }, 1, [] { return std::int64_t{0}; }});
        // The extended call takes the address of a block with reason and code; the plain one takes
        // the reason itself as its parameter.
        const Reply reply =
            c.extended ? servicer.call(sys_exit_extended, memory.words(block, {c.reason, c.code}), memory)
                       : servicer.call(sys_exit, c.reason, memory);
        // Has to stop this test when there is no exit, since the lines below reach into it.
        ASSERT_TRUE(reply.exit);
        EXPECT_EQ(reply.exit->status, c.status);
        if (*c.named == '\0') {
            EXPECT_EQ(reply.exit->why, "");
        } else {
            EXPECT_NE(reply.exit->why.find(c.named), std::string::npos) << reply.exit->why;
        }
    }
}

TEST(SemihostingHeapInfo, FromTheImagesAreasSymbolsOrRam)
{
    emu::FirmwareImage with_areas;
    // Named areas give exact bounds: the heap ends at 0x20000100 + 0x400. The stack grows down, so
    // its base is the top of its area, 0x20001000 + 0x800, and its limit the bottom.
    with_areas.ram_areas = {{"HEAP", 0x20000100, 0x400}, {"STACK", 0x20001000, 0x800}};
    const HeapInfo areas = heap_info_of(with_areas, ram_base, 0x40000);
    EXPECT_EQ(areas.heap_base, 0x20000100U);
    EXPECT_EQ(areas.heap_limit, 0x20000500U);
    EXPECT_EQ(areas.stack_base, 0x20001800U);
    EXPECT_EQ(areas.stack_limit, 0x20001000U);

    emu::FirmwareImage with_symbols;
    // Without areas the heap starts at "end" and the stack at "__stack", which goes before
    // initial_sp. With no lower bound known for the stack, its limit is the start of RAM.
    with_symbols.symbols = {{"end", 0x20000200, 0, false}, {"__stack", 0x20040000, 0, false}};
    with_symbols.initial_sp = 0x20010000;
    const HeapInfo symbols = heap_info_of(with_symbols, ram_base, 0x40000);
    EXPECT_EQ(symbols.heap_base, 0x20000200U);
    EXPECT_EQ(symbols.heap_limit, 0x20040000U);
    EXPECT_EQ(symbols.stack_base, 0x20040000U);
    EXPECT_EQ(symbols.stack_limit, ram_base);

    emu::FirmwareImage bare;
    // With neither areas nor symbols the heap spans the whole RAM, 0x20000000 + 0x40000, and the
    // stack starts at the image's initial stack pointer.
    bare.initial_sp = 0x20008000;
    const HeapInfo ram = heap_info_of(bare, ram_base, 0x40000);
    EXPECT_EQ(ram.heap_base, ram_base);
    EXPECT_EQ(ram.heap_limit, 0x20040000U);
    EXPECT_EQ(ram.stack_base, 0x20008000U);
}

} // namespace
