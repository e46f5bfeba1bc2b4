// What the destination may be, through the real program: a device or a FIFO
// is written in place and stays what it is; a file that the rename at the
// end could not replace is refused at the start; a link is followed; a
// replaced file keeps its mode and owner; long names work.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "output/result_target.h"
#include "support/program_test_support.h"

namespace {

using test_support::entries;
using test_support::kMenuText;
using test_support::read_file;
using test_support::run_program_binary;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

constexpr uid_t kNobody = 65534;
const std::string kEarlierResult = "earlier result\n";
const std::string kFirstLine = "1415926535 8979323846 2643383279 5028841971 6939937510  : 50\n";

// In a child about to run the program: drops root for the user nobody.
void become_nobody() {
  if (::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
    ::_exit(124);
  }
}

// Sets or clears inode flags (chattr); false if this file system or this
// process cannot.
bool set_inode_flags(const std::string& path, int flags, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int current = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &current) == 0;
  current = on ? current | flags : current & ~flags;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &current) == 0;
  ::close(fd);
  return done;
}

// A scratch directory that others may enter (mkdtemp makes it 0700), for
// runs as nobody.
void open_to_all(const ScratchDir& dir) { ::chmod(dir.path().c_str(), 0755); }

TEST(ResultDestination, DeviceAndFifoAreWrittenInPlace) {
  // A FIFO: a reader gets the whole file, and the FIFO stays a FIFO.
  {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
    // The test holds a writer of its own until the run has ended, so the
    // reader sees the end of the data then, whatever the run did.
    const int read_fd = ::open(dir.file("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    const int hold_fd = ::open(dir.file("pipe").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(read_fd, 0);
    ASSERT_GE(hold_fd, 0);
    ::fcntl(read_fd, F_SETFL, 0);
    std::string received;
    std::thread reader([&] {
      char chunk[65536];
      for (ssize_t got; (got = ::read(read_fd, chunk, sizeof chunk)) > 0;) {
        received.append(chunk, static_cast<size_t>(got));
      }
    });
    const RunResult run = run_program_binary(dir.path(), "", {}, {}, {"-q", "-o", "pipe", "12"});
    ::close(hold_fd);
    reader.join();
    ::close(read_fd);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(received.find("Pi = 3.\n" + kFirstLine), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::lstat(dir.file("pipe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pipe"});
  }
  // /dev/null, for any user: the way to throw the output away.
  {
    ScratchDir dir;
    open_to_all(dir);
    const RunResult run =
        run_program_binary(dir.path(), "", become_nobody, {}, {"-q", "-o", "/dev/null", "12"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(entries(dir.path()).empty());
  }
  // A character device node of our own (the null device), so that a run that
  // replaced it could do no harm: it stays a device.
  ScratchDir dir;
  if (::mknod(dir.file("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (needs root): the node case is not run";
  }
  const RunResult run = run_program_binary(dir.path(), "", {}, {}, {"-q", "-o", "null", "12"});
  EXPECT_EQ(run.status, 0) << run.err;
  struct stat info {};
  ASSERT_EQ(::lstat(dir.file("null").c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"null"});
}

TEST(ResultDestination, OtherKindsOfFileAreRefused) {
  ScratchDir dir;
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir.file("socket");
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const RunResult run = run_program_binary(dir.path(), "", {}, {}, {"-q", "-o", "socket", "12"});
  ::close(sock);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "Cannot write socket: not a regular file, a character device or a FIFO\n");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"socket"});
}

TEST(ResultDestination, NameEndingInASlashIsRefusedForWhatItIs) {
  // "x/" names a directory: the reason given is what is true of it.
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  write_file(dir.file("file"), kEarlierResult);
  std::filesystem::create_symlink("nodir/", dir.file("to_nodir"));
  const struct {
    const char* destination;
    const char* reason;
  } cases[] = {
      {"new/", "No such file or directory"},
      {"to_nodir", "No such file or directory"},  // a link to "nodir/", which is not there
      {"folder/", "Is a directory"},
      {"file/", "Not a directory"},
  };
  const std::vector<std::string> before = entries(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    const RunResult run =
        run_program_binary(dir.path(), "", {}, {}, {"-q", "-o", c.destination, "10"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("Cannot write ") + c.destination + ": " + c.reason + "\n");
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_TRUE(entries(dir.file("folder")).empty());
  }
}

struct Unreplaceable {
  const char* name;
  const char* message;
  // Prepares `dir`, whose pi_final holds kEarlierResult; false if it cannot be
  // done here (then the case is skipped with a message).
  std::function<bool(const ScratchDir&)> prepare;
  std::function<void()> in_child;  // in the child, before exec
  std::function<void(const ScratchDir&)> undo;  // in the test, after the run
  const char* directory = "";  // where the run starts, inside `dir`
};

// A pi_final the rename at the end could not replace is refused at the
// start, before the start line: nothing is computed for nothing.
TEST(ResultDestination, TargetThatCannotBeReplacedIsRefusedAtTheStart) {
  const bool root = ::geteuid() == 0;
  const Unreplaceable cases[] = {
      {"owned by another user in a sticky directory", "Operation not permitted",
       [root](const ScratchDir& dir) {
         if (!root) return false;
         open_to_all(dir);
         std::filesystem::create_directory(dir.file("shared"));
         ::chmod(dir.file("shared").c_str(), 01777);
         write_file(dir.file("shared/pi_final"), kEarlierResult);
         ::chmod(dir.file("shared/pi_final").c_str(), 0666);  // writable, not replaceable
         return true;
       },
       become_nobody, {}, "shared"},
      {"read-only for the user", "Permission denied",
       [root](const ScratchDir& dir) {
         if (!root) return false;
         open_to_all(dir);
         std::filesystem::create_directory(dir.file("open"));
         ::chmod(dir.file("open").c_str(), 0777);  // the rename itself would work
         write_file(dir.file("open/pi_final"), kEarlierResult);
         ::chmod(dir.file("open/pi_final").c_str(), 0444);
         return true;
       },
       become_nobody, {}, "open"},
      {"immutable", "Operation not permitted",
       [](const ScratchDir& dir) {
         return set_inode_flags(dir.file("pi_final"), FS_IMMUTABLE_FL, true);
       },
       {},
       [](const ScratchDir& dir) { set_inode_flags(dir.file("pi_final"), FS_IMMUTABLE_FL, false); }},
      {"append-only", "Operation not permitted",
       [](const ScratchDir& dir) {
         return set_inode_flags(dir.file("pi_final"), FS_APPEND_FL, true);
       },
       {},
       [](const ScratchDir& dir) { set_inode_flags(dir.file("pi_final"), FS_APPEND_FL, false); }},
      {"in an append-only directory", "Operation not permitted",
       [](const ScratchDir& dir) { return set_inode_flags(dir.path(), FS_APPEND_FL, true); },
       {},
       [](const ScratchDir& dir) { set_inode_flags(dir.path(), FS_APPEND_FL, false); }},
      // The flags are read without read permission: a user who may write
      // the file or the directory but not read it meets them all the same.
      {"append-only, and not readable by the user", "Operation not permitted",
       [root](const ScratchDir& dir) {
         if (!root) return false;
         open_to_all(dir);
         std::filesystem::create_directory(dir.file("open"));
         ::chmod(dir.file("open").c_str(), 0777);
         write_file(dir.file("open/pi_final"), kEarlierResult);
         return ::chmod(dir.file("open/pi_final").c_str(), 0222) == 0 &&
                set_inode_flags(dir.file("open/pi_final"), FS_APPEND_FL, true);
       },
       become_nobody,
       [](const ScratchDir& dir) { set_inode_flags(dir.file("open/pi_final"), FS_APPEND_FL, false); },
       "open"},
      {"in an append-only directory the user cannot read", "Operation not permitted",
       [root](const ScratchDir& dir) {
         if (!root) return false;
         open_to_all(dir);
         std::filesystem::create_directory(dir.file("blind"));
         write_file(dir.file("blind/pi_final"), kEarlierResult);
         ::chmod(dir.file("blind/pi_final").c_str(), 0666);
         return ::chmod(dir.file("blind").c_str(), 0333) == 0 &&
                set_inode_flags(dir.file("blind"), FS_APPEND_FL, true);
       },
       become_nobody,
       [](const ScratchDir& dir) { set_inode_flags(dir.file("blind"), FS_APPEND_FL, false); },
       "blind"},
      {"a mount point", "Device or resource busy",
       [](const ScratchDir& dir) {
         write_file(dir.file("elsewhere"), kEarlierResult);
         const pid_t probe = ::fork();
         if (probe == 0) ::_exit(test_support::enter_private_mount_namespace() ? 0 : 1);
         int status = 0;
         return ::waitpid(probe, &status, 0) == probe && WIFEXITED(status) &&
                WEXITSTATUS(status) == 0;
       },
       [] {
         // A file bound over pi_final, seen by the program alone.
         if (!test_support::enter_private_mount_namespace() ||
             ::mount("elsewhere", "pi_final", nullptr, MS_BIND, nullptr) != 0) {
           ::_exit(125);
         }
       },
       nullptr},
  };
  for (const Unreplaceable& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("pi_final"), kEarlierResult);
    if (!c.prepare(dir)) {
      std::printf("skipped \"%s\": needs root and a file system that allows it\n", c.name);
      continue;
    }
    const std::string where = dir.file(c.directory);
    const std::vector<std::string> before = entries(where);
    const RunResult run = run_program_binary(where, "12\n", c.in_child);
    if (c.undo) c.undo(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("Cannot write pi_final: ") + c.message + "\n");
    EXPECT_EQ(run.out, kMenuText);  // no start line: nothing was set up
    EXPECT_EQ(entries(where), before);
    EXPECT_EQ(read_file(where + "/pi_final"), kEarlierResult);
  }
}

TEST(ResultDestination, DirectoryIsWrittenOutEvenWhenTheUserCannotReadIt) {
  // After the rename the directory's entries go to the disk. A directory of
  // mode 0333 can be held only as a path, which fsync refuses: the sync is
  // made all the same (the file system's, through the file), both for a
  // result put in place and for one kept aside as wrong.
  const struct {
    const char* what;
    mode_t mode;
    bool wrong;
    const char* kept;  // the name the file ends up under
  } cases[] = {
      {"a readable directory", 0777, false, "pi_final"},
      {"a directory of mode 0333", 0333, false, "pi_final"},
      {"a directory of mode 0333, a wrong result", 0333, true, "pi_final.failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    open_to_all(dir);
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    const bool wrong = c.wrong;
    const RunResult run = test_support::run_in_child(folder, [wrong] {
      become_nobody();
      ResultTarget target;
      const std::string text = "3.14\n";
      if (open_result_target("pi_final", static_cast<int64_t>(text.size()), target) != 0 ||
          write_to_target(target, text.data(), text.size()) != 0 ||
          seal_result_target(target, static_cast<int64_t>(text.size())) != 0) {
        return 124;
      }
      KeptResult kept;
      if ((wrong ? set_aside_result_target(target, kept) : commit_result_target(target)) != 0) {
        return 123;
      }
      std::printf("%s", std::strerror(target.directory_sync_error));
      return 0;
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::strerror(0));
    EXPECT_EQ(entries(folder), std::vector<std::string>{c.kept});
    EXPECT_EQ(read_file(folder + "/" + c.kept), "3.14\n");
  }
}

TEST(ResultDestination, LinkIsFollowedAndStays) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("real"));
  write_file(dir.file("real/result"), kEarlierResult);
  std::filesystem::create_symlink("real/result", dir.file("pi_final"));
  std::filesystem::create_symlink("real/new", dir.file("to_new"));  // names nothing yet
  for (const char* name : {"pi_final", "to_new"}) {
    const RunResult run = run_program_binary(dir.path(), "", {}, {}, {"-q", "-o", name, "10"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(name))) << name;
  }
  EXPECT_NE(read_file(dir.file("real/result")).find(kFirstLine), std::string::npos);
  EXPECT_NE(read_file(dir.file("real/new")).find(kFirstLine), std::string::npos);
  EXPECT_EQ(entries(dir.file("real")), (std::vector<std::string>{"new", "result"}));
}

TEST(ResultDestination, ReplacedFileKeepsItsModeAndOwner) {
  ScratchDir dir;
  write_file(dir.file("pi_final"), kEarlierResult);
  ::chmod(dir.file("pi_final").c_str(), 0640);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(dir.file("pi_final").c_str(), kNobody, kNobody), 0);
  }
  const RunResult run = run_program_binary(dir.path(), "10\n");
  EXPECT_EQ(run.status, 0) << run.err;
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("pi_final").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody);
  }
  EXPECT_NE(read_file(dir.file("pi_final")).find(kFirstLine), std::string::npos);
}

TEST(ResultDestination, LongestNamesWork) {
  // A name of NAME_MAX bytes leaves no room for a temporary suffix: the
  // temporary name is cut short instead.
  for (const size_t length : {size_t{248}, size_t{249}, size_t{255}}) {
    ScratchDir dir;
    const std::string name(length, 'p');
    write_file(dir.file(name), kEarlierResult);
    const RunResult run = run_program_binary(dir.path(), "", {}, {}, {"-q", "-o", name, "10"});
    EXPECT_EQ(run.status, 0) << length << ": " << run.err;
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});
    EXPECT_NE(read_file(dir.file(name)).find(kFirstLine), std::string::npos) << length;
  }
}

}  // namespace
