// Units and record files, on real files in a fresh temporary folder per test. Statements that
// end the process run in units_probe, a child process; the checks read its exit status, its
// standard streams and the files it leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "recio/units.hpp"

namespace {

namespace fs = std::filesystem;

// The default-made second iterator marks the end of the stream, so the copy runs to the last byte.
// A file that cannot be opened gives "", which a comparison cannot tell from an empty file.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream's destructor flushes and closes the file before the return, so a probe started right
// afterwards finds the bytes in place.
void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Builds the expected text for comparisons with the probe's output: {"2", "1"} gives "2\r\n1\r\n",
// and an empty list gives "".
std::string Lines(std::initializer_list<std::string> records) {
  std::string text;
  for (const std::string& record : records) text += record + "\r\n";
  return text;
}

// Letters A to Z over and over, so that a lost or shifted part of a long record would show:
// Pattern(28) ends in "ZAB".
std::string Pattern(std::size_t length) {
  std::string text(length, ' ');
  for (std::size_t k = 0; k < length; ++k) text[k] = static_cast<char>('A' + k % 26);
  return text;
}

// Cuts a message text down to what a test wants to compare, leaving out whatever follows. A last
// line without LF gets one, so "a\nb" with count 2 gives "a\nb\n"; a text with fewer lines gives
// just those, and "" stays "".
std::string FirstLines(const std::string& text, int count) {
  std::string out;
  std::size_t at = 0;
  for (int k = 0; k < count && at < text.size(); ++k) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out += text.substr(at, end - at) + "\n";
    // After a last line without LF this lies one past the size; the loop condition then ends the
    // loop before find or substr could use it.
    at = end + 1;
  }
  return out;
}

// A fresh folder that the unprivileged user of the permission cases can use too.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the real name over the six X in place, so it needs a writable string, and the
    // pattern holds the folder's path afterwards.
    std::string pattern = (fs::temp_directory_path() / "units.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // mkdtemp makes the folder with mode 0700, which would keep user 65534 from entering it or
    // creating files there. The mode given to chmod is not reduced by the umask.
    chmod(path_.c_str(), 0777);
  }
  // The overloads with an error_code report file system failures through it instead of throwing,
  // which a destructor must not do. The permissions come back first because removing the entries
  // needs write and search rights on the folder.
  ~TempFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::all, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// ---------------------------------------------------------------------------------------------
// Child processes
// ---------------------------------------------------------------------------------------------

struct ProbeOptions {
  bool unprivileged = false;     // run as nobody (65534)
  std::vector<int> closed;       // standard descriptors closed at the start
  std::string stdoutPath;        // standard output on this file (opened without truncation)
  bool packetStdout = false;     // standard output a pipe that keeps each write apart
};

// For the run-time errors tested here the exit status is expected to equal the number in the
// "severe" message, so a missing file gives 29 in both.
struct ProbeResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Blocks until the last write end of the pipe is closed or a read fails. StartProbe therefore has
// to drop the parent's copies of the write ends, or this would wait forever.
std::string ReadAllFrom(int fd) {
  std::string text;
  char block[4096];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(got));
  return text;
}

// Puts setpriv in front when the probe must run without privileges. It changes the user and group
// and then executes the probe in the same process, so the pid and exit status seen by the parent
// are still the probe's. Its full path is given because execv does not search PATH.
std::vector<std::string> ProbeCommand(const std::vector<std::string>& args, bool unprivileged) {
  std::vector<std::string> command;
  if (unprivileged) {
    command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  // The child changes its folder before execv, so a relative path would be looked up in the test's
  // temporary folder.
  command.push_back(UNITS_PROBE_PATH);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// The parent's side of a running probe. It owns the process and the three pipe ends until
// FinishProbe closes the ends and collects the exit status.
struct Child {
  pid_t pid = -1;
  int stdinWrite = -1;
  int stdoutRead = -1;
  int stderrRead = -1;
};

// Starts the probe in the given folder with its streams on pipes and returns while it is still
// running. The caller passes the result to FinishProbe once, since nothing else here reaps the
// process.
Child StartProbe(const fs::path& folder, const std::vector<std::string>& args,
                 const ProbeOptions& options) {
  int in[2], out[2], err[2];
  // With O_DIRECT the pipe works in packets: a write of up to PIPE_BUF bytes (4096 on Linux) stays
  // one packet, and one read returns one packet instead of whatever has gathered.
  if (pipe(in) != 0 || pipe2(out, options.packetStdout ? O_DIRECT : 0) != 0 || pipe(err) != 0) {
    throw std::runtime_error("pipe");
  }
  std::vector<std::string> command = ProbeCommand(args, options.unprivileged);
  // These pointers lead into the strings of command, so command must stay unchanged until execv
  // has used them. The list is finished before fork, which leaves the child little more than
  // system calls to make.
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(err[1], 2);
    // The file is opened before the change of folder, so a relative path counts from the test's
    // own current folder. Without O_CREAT it must exist already, and writing starts at offset 0
    // over its old contents.
    if (!options.stdoutPath.empty()) {
      int fd = open(options.stdoutPath.c_str(), O_WRONLY);
      dup2(fd, 1);
      close(fd);
    } else {
      dup2(out[1], 1);
    }
    // The duplicates on 0, 1 and 2 stay open. If the child kept in[1], its own standard input
    // could not reach its end when the parent closes its copy.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // This has to follow the dup2 calls, which would open these numbers again.
    for (int fd : options.closed) close(fd);
    // Status 126 tells that the folder could not be entered and 127, below, that the program could
    // not be executed. _exit leaves without running the test program's exit handlers or flushing
    // its copied output buffers a second time.
    if (chdir(folder.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With these copies gone, the child's exit ends both output pipes, which is what the reads in
  // FinishProbe wait for.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  return {pid, in[1], out[0], err[0]};
}

// Ends the probe's standard input, collects both outputs to their end and only then waits for the
// process. Waiting first could hang, because a probe with more output than the pipe holds blocks
// in its write and does not exit.
ProbeResult FinishProbe(Child& child) {
  if (child.stdinWrite >= 0) close(child.stdinWrite);
  ProbeResult result;
  // Standard error is small; standard output is read first and may be large.
  result.out = ReadAllFrom(child.stdoutRead);
  result.err = ReadAllFrom(child.stderrRead);
  close(child.stdoutRead);
  close(child.stderrRead);
  int status = 0;
  waitpid(child.pid, &status, 0);
  // A probe ended by signal 11 gives 128 + 11 = 139, which keeps a crash apart from the error
  // numbers the tests expect.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// For probes that run through in one go. A test that must act while the probe is running calls
// StartProbe and FinishProbe itself.
ProbeResult RunProbe(const fs::path& folder, const std::vector<std::string>& args,
                     const ProbeOptions& options = {}) {
  Child child = StartProbe(folder, args, options);
  return FinishProbe(child);
}

// ---------------------------------------------------------------------------------------------
// The POSIX file services
// ---------------------------------------------------------------------------------------------

TEST(PosixFiles, DescribesKnownCodesOnly) {
  char text[256];
  std::size_t length = platform::DescribeError(ENOSPC, text, sizeof text);
  EXPECT_EQ(std::string(text, length), std::strerror(ENOSPC));
  // strerror would make up a text for an unknown number; DescribeError must report length 0
  // instead.
  EXPECT_EQ(platform::DescribeError(99999, text, sizeof text), 0u);
  // A buffer of 6 takes 5 characters and the terminating null. The next check depends on that
  // null, since it reads text as a C string.
  EXPECT_EQ(platform::DescribeError(ENOSPC, text, 6), 5u);
  EXPECT_EQ(std::string(text), std::string(std::strerror(ENOSPC)).substr(0, 5));
}

TEST(PosixFiles, OpenClassifiesFailures) {
  TempFolder folder;
  fs::create_directory(folder / "DIR");
  Put(folder / "FILE", "x");
  // The link's relative target is the link itself, so following it does not end and the system
  // gives ELOOP.
  fs::create_symlink("LOOP", folder / "LOOP");
  struct Case {
    std::string path;
    platform::Access access;
    platform::Disposition disposition;
    platform::FailureClass failure;
    int code;
  };
  using platform::Access;
  using platform::Disposition;
  using platform::FailureClass;
  // The class and the system's code are checked apart: ENOENT and ENOTDIR both count as NotFound
  // while the code stays distinct. The two Read cases on DIR matter because POSIX open accepts a
  // folder for reading, yet EISDIR is expected here as well. A name of 300 characters is over the
  // usual limit of 255 for one component.
  const Case cases[] = {
      {(folder / "MISSING").string(), Access::ReadWrite, Disposition::OpenExisting,
       FailureClass::NotFound, ENOENT},
      {(folder / "NODIR/X").string(), Access::ReadWrite, Disposition::OpenAlways,
       FailureClass::NotFound, ENOENT},
      {(folder / "FILE/X").string(), Access::ReadWrite, Disposition::OpenAlways,
       FailureClass::NotFound, ENOTDIR},
      {(folder / "DIR").string(), Access::ReadWrite, Disposition::OpenExisting,
       FailureClass::AccessDenied, EISDIR},
      {(folder / "DIR").string(), Access::Read, Disposition::OpenExisting,
       FailureClass::AccessDenied, EISDIR},
      {(folder / "DIR").string(), Access::Read, Disposition::OpenAlways,
       FailureClass::AccessDenied, EISDIR},
      {(folder / std::string(300, 'N')).string(), Access::ReadWrite, Disposition::OpenAlways,
       FailureClass::NameTooLong, ENAMETOOLONG},
      {(folder / "LOOP").string(), Access::ReadWrite, Disposition::OpenAlways,
       FailureClass::Other, ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Starting from 42 makes the last check show that a failed open stores InvalidHandle and does
    // not leave the caller's value standing.
    platform::Handle handle = 42;
    platform::SysStatus status =
        platform::OpenFile(c.path.c_str(), c.access, platform::Sharing::Read, c.disposition, handle);
    EXPECT_EQ(status.failure, c.failure);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(handle, platform::InvalidHandle);
  }
  EXPECT_FALSE(fs::exists(folder / "MISSING"));
}

TEST(PosixFiles, SecondWriterOfTheSameFileMeetsTheSharingViolation) {
  TempFolder folder;
  std::string path = (folder / "OUTPUT.DAT").string();
  platform::Handle first, second, reader;
  ASSERT_TRUE(platform::OpenFile(path.c_str(), platform::Access::ReadWrite, platform::Sharing::Read,
                                 platform::Disposition::OpenAlways, first).Ok());
  // Open-file-description locks conflict within one process as well.
  platform::SysStatus status = platform::OpenFile(path.c_str(), platform::Access::ReadWrite,
                                                  platform::Sharing::Read,
                                                  platform::Disposition::OpenAlways, second);
  EXPECT_EQ(status.failure, platform::FailureClass::SharingViolation);
  // A reader that lets others write gets in beside the first writer; what the first one refuses is
  // a second writer.
  EXPECT_TRUE(platform::OpenFile(path.c_str(), platform::Access::Read,
                                 platform::Sharing::ReadWrite, platform::Disposition::OpenAlways,
                                 reader).Ok());
  EXPECT_TRUE(platform::CloseFile(reader).Ok());
  EXPECT_TRUE(platform::CloseFile(first).Ok());
  // The same request that was refused above must succeed once the first handle is closed, so the
  // refusal lasts no longer than that handle.
  ASSERT_TRUE(platform::OpenFile(path.c_str(), platform::Access::ReadWrite, platform::Sharing::Read,
                                 platform::Disposition::OpenAlways, second).Ok());
  EXPECT_TRUE(platform::CloseFile(second).Ok());
}

TEST(PosixFiles, FullPathNameJoinsTheCurrentFolder) {
  char out[8192];
  std::string cwd = fs::current_path().string();
  std::size_t length = platform::FullPathName("INPUT.DAT", out, sizeof out);
  EXPECT_EQ(std::string(out, length), cwd + "/INPUT.DAT");
  // "/INPUT.DAT" adds 10 characters, so the result needs the folder's length + 11 bytes with its
  // null. One byte less gives 0, and the exact size gives the length without the null.
  EXPECT_EQ(platform::FullPathName("INPUT.DAT", out, cwd.size() + 10), 0u) << "does not fit";
  EXPECT_EQ(platform::FullPathName("INPUT.DAT", out, cwd.size() + 11), cwd.size() + 10);
  length = platform::FullPathName("/abs/name", out, sizeof out);
  EXPECT_EQ(std::string(out, length), "/abs/name");
}

// ---------------------------------------------------------------------------------------------
// Whole statements in a child process
// ---------------------------------------------------------------------------------------------

class UnitsProbe : public ::testing::Test {
 protected:
  // The full path, because the expected messages name a file that way even where the statement
  // gives just its short name.
  std::string In(const std::string& name) const { return (folder_ / name).string(); }
  // The test framework builds a new fixture object for each test, so each starts with an empty
  // folder that goes away with the object.
  TempFolder folder_;
};

TEST_F(UnitsProbe, MissingInputGivesFileNotFoundAndCreatesNothing) {
  // The arguments are statements that the probe carries out in order. The failing first open must
  // end the process before the second, which would otherwise create OUTPUT.DAT and fail the check
  // for an empty folder.
  ProbeResult r = RunProbe(folder_.path(), {"open", "3", "INPUT.DAT", "old", "open", "4",
                                            "OUTPUT.DAT", "unknown"});
  EXPECT_EQ(r.status, 29);
  EXPECT_EQ(FirstLines(r.err, 1), "forrtl: severe (29): file not found, unit 3, file " +
                                      In("INPUT.DAT") + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::is_empty(folder_.path()));
}

TEST_F(UnitsProbe, OpenFailuresByTheirNumber) {
  fs::create_directory(folder_ / "DIRECTORY.DAT");
  Put(folder_ / "PLAIN", "x");
  fs::create_symlink("LOOP.DAT", folder_ / "LOOP.DAT");
  // A socket in the file system opens as no device.
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = In("SOCKET.DAT");
  // strcpy also writes a null, so the path must be shorter than sun_path, not just as long. The
  // bind below is what creates SOCKET.DAT.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::string name;
    std::string status;
    bool unprivileged;
    int number;
    std::string systemText;  // the line before the message, when a code is left
  };
  // A failure with a number of its own leaves systemText empty, and its message starts with the
  // "severe" line. ELOOP has none, so it is reported as the general 30 with the system's text on a
  // line before it.
  const Case cases[] = {
      {"DIRECTORY.DAT", "old", false, 9, ""},
      {"DIRECTORY.DAT", "unknown", true, 9, ""},
      {"NODIR/OUTPUT.DAT", "unknown", false, 29, ""},
      {"PLAIN/OUTPUT.DAT", "unknown", false, 29, ""},
      {"SOCKET.DAT", "old", false, 42, ""},
      {"LOOP.DAT", "unknown", false, 30, std::strerror(ELOOP)},
  };
  const std::map<int, std::string> openTexts = {{9, "permission to access file denied"},
                                                {29, "file not found"},
                                                {30, "open failure"},
                                                {42, "no such device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.status);
    ProbeOptions options;
    options.unprivileged = c.unprivileged;
    ProbeResult r = RunProbe(folder_.path(), {"open", "3", c.name, c.status}, options);
    EXPECT_EQ(r.status, c.number);
    std::string text = openTexts.at(c.number);
    std::string expected = "forrtl: severe (" + std::to_string(c.number) + "): " + text +
                           ", unit 3, file " + In(c.name) + "\n";
    if (!c.systemText.empty()) expected = "forrtl: " + c.systemText + "\n" + expected;
    EXPECT_EQ(FirstLines(r.err, c.systemText.empty() ? 1 : 2), expected);
  }
  close(sock);
  // Status "unknown" may create a file but must not create the folder that its path lacks.
  EXPECT_FALSE(fs::exists(folder_ / "NODIR"));
}

TEST_F(UnitsProbe, TooManyOpenFilesGivesOpenFailureWithoutCode) {
  // The expected first line is already the "severe" one, so this open failure comes without the
  // system's text, unlike the LOOP.DAT case with the same number.
  ProbeResult r = RunProbe(folder_.path(), {"nofile", "3", "open", "4", "OUTPUT.DAT", "unknown"});
  EXPECT_EQ(r.status, 30);
  EXPECT_EQ(FirstLines(r.err, 1), "forrtl: severe (30): open failure, unit 4, file " +
                                      In("OUTPUT.DAT") + "\n");
}

TEST_F(UnitsProbe, ReadOnlyInputReadsAndReadOnlyOutputRefusesItsFirstWrite) {
  Put(folder_ / "INPUT.DAT", "2\r\n1\r\n");
  Put(folder_ / "OUTPUT.DAT", "OLD RESULTS\r\n");
  fs::permissions(folder_ / "INPUT.DAT", fs::perms::owner_read | fs::perms::group_read |
                                             fs::perms::others_read);
  fs::permissions(folder_ / "OUTPUT.DAT", fs::perms::owner_read | fs::perms::group_read |
                                              fs::perms::others_read);
  // The superuser may write to a file whatever its permission bits say, so the refusal can be
  // relied on only under another user.
  ProbeOptions nobody;
  nobody.unprivileged = true;
  // Opening the read-only OUTPUT.DAT must succeed. The error belongs to the first write on unit 4,
  // which comes last so that the reads, the plot record and the console record before it can be
  // checked as complete.
  ProbeResult r = RunProbe(folder_.path(),
                           {"open", "3", "INPUT.DAT", "old", "open", "4", "OUTPUT.DAT", "unknown",
                            "open", "7", "PLOT_DATA.DAT", "unknown", "readall", "3", "write", "7",
                            "1 .000", "write", "-1", "BANNER", "write", "4", "BANNER"},
                           nobody);
  EXPECT_EQ(r.status, 47);
  EXPECT_EQ(r.out, Lines({"2", "1", "END 24 0", "BANNER"}));
  EXPECT_EQ(FirstLines(r.err, 1), "forrtl: severe (47): write to READONLY file, unit 4, file " +
                                      In("OUTPUT.DAT") + "\n");
  EXPECT_EQ(Slurp(folder_ / "OUTPUT.DAT"), "OLD RESULTS\r\n");
  EXPECT_EQ(Slurp(folder_ / "PLOT_DATA.DAT"), "1 .000\r\n");
}

TEST_F(UnitsProbe, SecondProcessInTheSameFolderNeverTouchesTheFirstsFiles) {
  Put(folder_ / "INPUT.DAT", "2\n1\n");
  Child holder = StartProbe(folder_.path(),
                            {"open", "3", "INPUT.DAT", "old", "open", "4", "OUTPUT.DAT",
                             "unknown", "write", "4", "FIRST RUN", "wait", "write", "4", "END"},
                            {});
  std::string ready;
  char byte;
  // Waits until the holder has opened its files and written its first record, so the second probe
  // cannot get there before it. Reading single bytes takes nothing beyond "READY\r\n", and a
  // holder that ends early ends the loop too and fails the check below.
  while (ready.find("READY\r\n") == std::string::npos && read(holder.stdoutRead, &byte, 1) == 1) {
    ready += byte;
  }
  ASSERT_EQ(ready, "READY\r\n");

  // The second probe's open of OUTPUT.DAT is not refused; its unit just becomes read-only, so the
  // input is still read before the write fails with 47.
  ProbeResult second = RunProbe(folder_.path(), {"open", "3", "INPUT.DAT", "old", "open", "4",
                                                 "OUTPUT.DAT", "unknown", "readall", "3",
                                                 "write", "4", "SECOND RUN"});
  EXPECT_EQ(second.status, 47);
  EXPECT_EQ(second.out, Lines({"2", "1", "END 24 0"})) << "the input is shared for reading";
  EXPECT_EQ(FirstLines(second.err, 1),
            "forrtl: severe (47): write to READONLY file, unit 4, file " + In("OUTPUT.DAT") +
                "\n");
  // FinishProbe closes the holder's standard input, which lets it go on from "wait" and write END.
  ProbeResult first = FinishProbe(holder);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(Slurp(folder_ / "OUTPUT.DAT"), Lines({"FIRST RUN", "END"}));
}

TEST_F(UnitsProbe, RefusedWritesGiveErrorDuringWriteWithTheSystemsText) {
  {
    ProbeOptions full;
    // This Linux device can be opened but refuses writes with ENOSPC, as a full disk would.
    full.stdoutPath = "/dev/full";
    ProbeResult r = RunProbe(folder_.path(), {"write", "-1", "BANNER"}, full);
    EXPECT_EQ(r.status, 38);
    EXPECT_EQ(FirstLines(r.err, 2), std::string("forrtl: ") + std::strerror(ENOSPC) +
                                        "\nforrtl: severe (38): error during write, unit -1, "
                                        "file CONOUT$\n");
  }
  {
    // "12345678" and its CR LF fill the limit of 10 bytes exactly, so the second record meets it
    // with nothing written. The system also sends SIGXFSZ, which by default ends a process and
    // would show here as 128 + 25 = 153 instead of 38.
    ProbeResult r = RunProbe(folder_.path(), {"fsize", "10", "open", "4", "OUTPUT.DAT", "unknown",
                                              "write", "4", "12345678", "write", "4", "ABCDEFG"});
    EXPECT_EQ(r.status, 38);
    EXPECT_EQ(FirstLines(r.err, 2), std::string("forrtl: ") + std::strerror(EFBIG) +
                                        "\nforrtl: severe (38): error during write, unit 4, "
                                        "file " + In("OUTPUT.DAT") + "\n");
    EXPECT_EQ(Slurp(folder_ / "OUTPUT.DAT"), "12345678\r\n");
  }
}

TEST_F(UnitsProbe, RefusedReadGivesErrorDuringReadWithTheSystemsText) {
  // Offset 0 of a process's memory is never mapped: the read is refused with EIO.
  ProbeResult r = RunProbe(folder_.path(), {"open", "3", "/proc/self/mem", "old", "read", "3"});
  EXPECT_EQ(r.status, 39);
  EXPECT_EQ(FirstLines(r.err, 2), std::string("forrtl: ") + std::strerror(EIO) +
                                      "\nforrtl: severe (39): error during read, unit 3, file "
                                      "/proc/self/mem\n");
}

TEST_F(UnitsProbe, EndOfFileDuringRead) {
  // The byte 0x1A (Ctrl-Z) is the old end-of-file mark of DOS text files. At the start of a record
  // it must count as the end, although the file holds two bytes.
  Put(folder_ / "INPUT.DAT", "\x1A\n");
  ProbeResult r = RunProbe(folder_.path(), {"open", "3", "INPUT.DAT", "old", "read", "3"});
  EXPECT_EQ(r.status, 24);
  EXPECT_EQ(FirstLines(r.err, 1), "forrtl: severe (24): end-of-file during read, unit 3, file " +
                                      In("INPUT.DAT") + "\n");
}

TEST_F(UnitsProbe, ClosedStandardOutputDropsTheConsoleRecordsAndFilesAreComplete) {
  // The files are opened before the console's first record: had one of them taken descriptor 1,
  // the console's records would land in it.
  Put(folder_ / "INPUT.DAT", "2\n1\n");
  ProbeOptions closed;
  // The system gives a new file the lowest free descriptor, so with 0 and 1 closed the first files
  // opened would land there unless "secure" prevents it.
  closed.closed = {0, 1};
  ProbeResult r = RunProbe(folder_.path(),
                           {"secure", "open", "3", "INPUT.DAT", "old", "open", "4", "OUTPUT.DAT",
                            "unknown", "open", "7", "PLOT_DATA.DAT", "unknown", "write", "-1",
                            "BANNER", "write", "4", "BANNER", "readall", "3", "write", "7",
                            "1 .000", "write", "-1", "MORE", "write", "4", "MORE", "close", "3",
                            "close", "4", "close", "7", "close", "-1"},
                           closed);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Slurp(folder_ / "OUTPUT.DAT"), Lines({"BANNER", "MORE"}));
  EXPECT_EQ(Slurp(folder_ / "PLOT_DATA.DAT"), Lines({"1 .000"}));
  EXPECT_EQ(Slurp(folder_ / "INPUT.DAT"), "2\n1\n");
}

TEST_F(UnitsProbe, ClosedStandardErrorIsNotTakenByAFile) {
  // A message written while standard error is closed must not land in OUTPUT.DAT.
  ProbeOptions closed;
  // Nothing the probe says on standard error can be read in this run. Only status 39, from reading
  // unit 5 that was not opened, shows that the error was reported.
  closed.closed = {1, 2};
  ProbeResult r = RunProbe(folder_.path(),
                           {"secure", "open", "4", "OUTPUT.DAT", "unknown", "write", "4", "X",
                            "read", "5"},
                           closed);
  EXPECT_EQ(r.status, 39);
  EXPECT_EQ(Slurp(folder_ / "OUTPUT.DAT"), "X\r\n");
}

TEST_F(UnitsProbe, StandardOutputOnADiskFileIsCutBehindItsFirstRecord) {
  // The old contents are far longer than the new records, so if the file were not cut, '#' bytes
  // would remain behind them.
  Put(folder_ / "CONSOLE.TXT", std::string(1000, '#'));
  ProbeOptions toFile;
  toFile.stdoutPath = In("CONSOLE.TXT");
  // "FIRST" and " " take 7 + 3 = 10 bytes, so after the close "AGAIN" must start at offset 10. A
  // cut back to the start would lose both.
  ProbeResult r = RunProbe(folder_.path(), {"write", "-1", "FIRST", "write", "-1", " ", "close",
                                            "-1", "write", "-1", "AGAIN"},
                           toFile);
  EXPECT_EQ(r.status, 0);
  // The console unit reconnected after its close is cut again at its new first record, which
  // lies behind the records before it.
  EXPECT_EQ(Slurp(folder_ / "CONSOLE.TXT"), Lines({"FIRST", " ", "AGAIN"}));
}

TEST_F(UnitsProbe, EachRecordGoesOutWithItsTerminatorInOneWrite) {
  ProbeOptions packets;
  packets.packetStdout = true;
  Child child = StartProbe(folder_.path(), {"write", "-1", "FIRST RECORD", "write", "-1", "",
                                            "long", "-1", "4000"},
                           packets);
  std::vector<std::string> writes;
  char packet[65536];
  ssize_t got;
  // One pass takes one packet, that is one write of the probe. The loop runs to the end of the
  // pipe, so FinishProbe finds no output left and serves for the exit status.
  while ((got = read(child.stdoutRead, packet, sizeof packet)) > 0) {
    writes.emplace_back(packet, static_cast<std::size_t>(got));
  }
  ProbeResult r = FinishProbe(child);
  EXPECT_EQ(r.status, 0);
  // The long record is 4000 + 2 = 4002 bytes and still fits one packet of 4096; a much longer one
  // would be split by the pipe itself and tell nothing.
  EXPECT_EQ(writes, (std::vector<std::string>{"FIRST RECORD\r\n", "\r\n", Pattern(4000) + "\r\n"}));
}

TEST_F(UnitsProbe, NameTooLongWarnsAndLaterStatementsOnTheUnitAreReported) {
  const std::string name(300, 'N');
  const std::string warning = "forrtl: warning (770): File-path is longer than Windows limit of 260\n";
  const std::string system = std::string("forrtl: ") + std::strerror(ENAMETOOLONG) + "\n";
  // The first name is too long for one path component, the second for a whole path as well. Both
  // must give just the warning, and closing the unit afterwards is no error.
  for (const std::string& tooLong : {name, std::string(9000, 'L')}) {
    ProbeResult r = RunProbe(folder_.path(), {"open", "4", tooLong, "unknown", "close", "4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, warning);
  }
  {
    // The program goes on after the warning, as the console record shows. The first write on unit
    // 4 then ends it, with the reason the open had failed on the line before.
    ProbeResult r = RunProbe(folder_.path(), {"open", "4", name, "unknown", "write", "-1", "ON",
                                              "write", "4", "LOST?"});
    EXPECT_EQ(r.status, 38);
    EXPECT_EQ(r.out, "ON\r\n");
    EXPECT_EQ(FirstLines(r.err, 3), warning + system +
                                        "forrtl: severe (38): error during write, unit 4, file " +
                                        In(name) + "\n");
  }
  {
    ProbeResult r = RunProbe(folder_.path(), {"open", "3", name, "old", "read", "3"});
    EXPECT_EQ(r.status, 39);
    EXPECT_EQ(FirstLines(r.err, 3), warning + system +
                                        "forrtl: severe (39): error during read, unit 3, file " +
                                        In(name) + "\n");
  }
  EXPECT_TRUE(fs::is_empty(folder_.path()));
}

TEST_F(UnitsProbe, CurrentFolderTooDeepForTheFullPathWarns) {
  // A current folder whose full path is accepted, with no room left for "/OUTPUT.DAT".
  fs::path deep = folder_.path();
  // This is 4096 - 11 + 4 = 4089, short enough for a current folder, while adding the 11
  // characters of "/OUTPUT.DAT" gives 4100, over the limit of 4096.
  const std::size_t wanted = 4096 - std::string("/OUTPUT.DAT").size() + 4;
  while (deep.string().size() + 201 <= wanted) deep /= std::string(200, 'd');
  // Fills up to the exact length, less one for the slash. From a folder path of 17 characters,
  // twenty steps of 201 lead to 4037, and 4089 - 4037 - 1 leaves 51 letters.
  deep /= std::string(wanted - deep.string().size() - 1, 'e');
  ASSERT_EQ(deep.string().size(), wanted);
  fs::create_directories(deep);
  ProbeResult r = RunProbe(deep, {"open", "4", "OUTPUT.DAT", "unknown", "write", "-1", "ON",
                                  "write", "4", "X"});
  EXPECT_EQ(r.status, 38);
  EXPECT_EQ(r.out, "ON\r\n");
  EXPECT_EQ(FirstLines(r.err, 3),
            "forrtl: warning (770): File-path is longer than Windows limit of 260\n"
            "forrtl: " + std::string(std::strerror(ENAMETOOLONG)) + "\n"
            "forrtl: severe (38): error during write, unit 4, file " + deep.string() +
                "/OUTPUT.DAT\n");
  EXPECT_TRUE(fs::is_empty(deep));
}

TEST_F(UnitsProbe, StatementsOnUnitsNeverOpenedAreReported) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string firstLine;
  };
  // Such a unit has no file name, so the message says "Unknown" in quotes where a path would
  // stand. Closing it does nothing and is no error.
  const Case cases[] = {
      {{"write", "5", "X"}, 38, "forrtl: severe (38): error during write, unit 5, file \"Unknown\"\n"},
      {{"read", "5"}, 39, "forrtl: severe (39): error during read, unit 5, file \"Unknown\"\n"},
      {{"close", "5"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ProbeResult r = RunProbe(folder_.path(), c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(FirstLines(r.err, 1), c.firstLine);
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro tested above, while Clang answers through __has_feature.
#define UNITS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test is nested because a compiler without __has_feature could not parse its call if it stood
// in the same condition as defined().
#define UNITS_ADDRESS_SANITIZER 1
#endif
#endif

TEST_F(UnitsProbe, InputBufferThatCannotGrowGivesInsufficientMemory) {
#if defined(UNITS_ADDRESS_SANITIZER)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
  // Under 60 MiB of address space the buffer can double up to 32 MiB but not to 64 MiB.
  const std::string limit = std::to_string(60u << 20);
  // A line of 20 MiB needs the 32 MiB buffer, which fits. This run shows that the limit alone does
  // not make the probe fail.
  Put(folder_ / "INPUT.DAT", std::string(20u << 20, '7') + "\n");
  ProbeResult fits = RunProbe(folder_.path(),
                              {"memory", limit, "open", "3", "INPUT.DAT", "old", "length", "3"});
  EXPECT_EQ(fits.status, 0);
  EXPECT_EQ(fits.out, std::to_string(20u << 20) + "\r\n");
  // 48 MiB without a line end is more than 32 MiB can hold, so the next doubling must be tried and
  // refused.
  Put(folder_ / "INPUT.DAT", std::string(48u << 20, '7'));
  ProbeResult r = RunProbe(folder_.path(),
                           {"memory", limit, "open", "3", "INPUT.DAT", "old", "length", "3"});
  EXPECT_EQ(r.status, 41);
  // Unlike the other errors, this message names neither a unit nor a file.
  EXPECT_EQ(FirstLines(r.err, 1), "forrtl: severe (41): insufficient virtual memory\n");
}

}  // namespace
