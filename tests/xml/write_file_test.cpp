/*
 * Checks that writing an output file swaps in the whole new content or leaves what stood at the
 * path as it was. Each test works in its own scratch directory, makes the starting state there,
 * writes through `write_file_atomically` or an `AtomicFile`, then looks at the result on disk.
 * Failures are judged by the error number and message of the exception as well as by the old
 * content. Counting directory entries afterwards shows whether a temporary file was left beside
 * the target.
 */
#include "base/errors.h"
#include "support/scratch_dir.h"
#include "xml/atomic_file.h"
#include "xml/serialize.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using support::ScratchDir;
using support::slurp;

namespace {

// Gives 0 when the write succeeds, so a test expecting an error number also fails if nothing is
// thrown. Other exception types pass through and fail the test. A message that does not name the
// path is reported here, for every caller.
int error_of_write(const std::string& path, const std::string& text) {
    try {
        xml::write_file_atomically(path, text);
    } catch (const convert::FileSystemError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        return e.error_number();
    }
    return 0;
}

// Counts direct children only, with a dangling link counting as one; `{}` is the end iterator.
size_t entries(const std::filesystem::path& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(WriteFile, CreatesAndReplaces) {
    ScratchDir dir;
    const std::string path = dir.path("out.fcpxml");
    xml::write_file_atomically(path, "one");
    EXPECT_EQ(slurp(path), "one");
    ::chmod(path.c_str(), 0640);
    xml::write_file_atomically(path, "two");
    EXPECT_EQ(slurp(path), "two");
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask drops the file type bits, leaving the permissions. 0640 differs from the 0644 that
    // a new file commonly gets, so a mode that was not carried over shows up.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's mode is kept";
    EXPECT_EQ(entries(dir.dir()), 1u) << "no temporary file is left";
}

TEST(WriteFile, PiecesAppearOnlyOnCommit) {
    ScratchDir dir;
    const std::string path = dir.write("out.fcpxml", "old");
    {
        xml::AtomicFile file(path);
        file.write("new ");
        file.write("text");
        EXPECT_EQ(slurp(path), "old");
        // The two entries are the untouched target and the pending temporary, which lies in the
        // same directory.
        EXPECT_EQ(entries(dir.dir()), 2u);
    } // abandoned: a failure before commit
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(entries(dir.dir()), 1u);
    xml::AtomicFile file(path);
    file.write("new ");
    file.write("text");
    file.commit();
    EXPECT_EQ(slurp(path), "new text");
    // `file` is still alive here, so it is the commit, not the destructor, that leaves a single
    // entry.
    EXPECT_EQ(entries(dir.dir()), 1u);
}

TEST(WriteFile, WritesThroughSymbolicLinks) {
    ScratchDir dir;
    const std::string target = dir.write("target.fcpxml", "old");
    std::filesystem::create_symlink(target, dir.path("link.fcpxml"));
    xml::write_file_atomically(dir.path("link.fcpxml"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link.fcpxml")));
    EXPECT_EQ(slurp(target), "new");
}

TEST(WriteFile, RefusesDirectoryTarget) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path("out.fcpxml"));
    EXPECT_EQ(error_of_write(dir.path("out.fcpxml"), "x"), EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path("out.fcpxml")));
    EXPECT_EQ(entries(dir.dir()), 1u);
}

// Renaming a file over a device node, FIFO or socket would replace it (as
// root, `-o /dev/null` would replace the system's); a dangling link would be
// replaced instead of its target created. All are refused before anything is
// written, and stay as they were.
TEST(WriteFile, RefusesPathsThatAreNoRegularFiles) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = dir.path("socket");
    // Strictly less, because `copy` adds no terminator: the zeroed array must keep at least one
    // byte after the path.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    // Binding is what creates the socket's node in the directory; nothing needs to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_symlink(dir.path("nothing"), dir.path("dangling"));
    std::filesystem::create_symlink(dir.path("fifo"), dir.path("to-fifo"));
    // A private null device where the test may make one (root): the real one is never at risk.
    const bool device = ::mknod(dir.path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

    struct Refused {
        std::string path;
        std::string reason;
        int error_number;
    };
    // For a link to a FIFO the reason describes the target, while the message quotes the link's
    // own path.
    std::vector<Refused> cases = {
        {dir.path("fifo"), "output path is a FIFO, not a regular file", EEXIST},
        {dir.path("socket"), "output path is a socket, not a regular file", EEXIST},
        {dir.path("to-fifo"), "output path is a FIFO, not a regular file", EEXIST},
        {dir.path("dangling"), "output path is a symbolic link to nothing", ENOENT},
    };
    if (device)
        cases.push_back({dir.path("null"), "output path is a character device, not a regular file", EEXIST});
    const size_t before = entries(dir.dir());
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            xml::write_file_atomically(c.path, "x");
            ADD_FAILURE() << "written";
        } catch (const convert::FileSystemError& e) {
            EXPECT_EQ(std::string(e.what()), c.reason + ": '" + c.path + "'");
            EXPECT_EQ(e.error_number(), c.error_number);
        }
    }
    ::close(sock);
    // Closing the socket does not remove its node, so it is still in the count.
    EXPECT_EQ(entries(dir.dir()), before) << "no temporary file";
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path("fifo")));
    EXPECT_TRUE(std::filesystem::is_socket(dir.path("socket")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("dangling")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("nothing")));
    if (device) {
        EXPECT_TRUE(std::filesystem::is_character_file(dir.path("null")));
    }
}

TEST(WriteFile, RefusesAnEmptyPath) {
    try {
        xml::write_file_atomically("", "x");
        ADD_FAILURE() << "written";
    } catch (const convert::FileSystemError& e) {
        EXPECT_STREQ(e.what(), "output path is empty");
    }
}

TEST(WriteFile, MissingDirectory) {
    ScratchDir dir;
    EXPECT_EQ(error_of_write(dir.path("no/out.fcpxml"), "x"), ENOENT);
}

TEST(WriteFile, ReadOnlyDirectory) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only directories";
    ScratchDir dir;
    const std::string path = dir.write("out.fcpxml", "old");
    // Read and search permission remain, so the old file can still be opened, but no new name can
    // be created beside it.
    std::filesystem::permissions(dir.dir(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(error_of_write(path, "new"), EACCES);
    EXPECT_EQ(slurp(path), "old");
}

// A write that fails half-way (here: over the file size limit, which binds
// root too) leaves the old file whole and no temporary behind.
TEST(WriteFile, KeepsOldFileWhenWritingFails) {
    ScratchDir dir;
    const std::string path = dir.write("out.fcpxml", "old");
    // By default this signal ends the process; ignored, it lets the write fail with EFBIG instead.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    // Only the soft limit drops, so the old value can be restored without privileges.
    small.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // 4096 bytes against a limit of 1024 cannot all be written. The result is kept so that limit
    // and handler are restored before it is checked.
    const int error_number = error_of_write(path, std::string(4096, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);
    EXPECT_EQ(error_number, EFBIG);
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(entries(dir.dir()), 1u);
}

} // namespace
