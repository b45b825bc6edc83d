// The output guard (common/outputs.h) on real files: what it refuses before anything is
// created, and that a run's files appear only on commit, in place of what was there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/outputs.h"

namespace {

// A missing file reads as an empty string, so a test that cares whether a file exists asks
// access() or names() instead.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const std::string& path, const std::string& text) {
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // the file closed before put returns. A file already there is truncated and keeps its inode,
    // and so its links.
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder with a capture and a truth file read as the tools read them.
class GuardFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = ::testing::TempDir() + "/guard.XXXXXX";
        // mkdtemp writes the chosen name over the X's in place, so it needs the string's own
        // writable buffer.
        ASSERT_NE(mkdtemp(&name[0]), nullptr);
        dir = name;
        // The tests use relative names throughout, and these resolve here once the working
        // directory has changed.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        put("in.cap", "capture");
        put("in.truth", "truth");
        mkdir("sub", 0777);
        std::vector<uint8_t> bytes;
        std::string error;
        ToolFileId id;
        // The id comes from the load itself, so the guard is told which file was read and not
        // merely by what name. That is what lets the tests below reach the same file through links
        // and other paths.
        ASSERT_TRUE(loadFileBounded("in.cap", &bytes, &error, 100, &id));
        toolAddInput(&files, "capture itself", id);
        ASSERT_TRUE(loadFileBounded("in.truth", &bytes, &error, 100, &id));
        toolAddInput(&files, "truth file", id);
    }
    void TearDown() override {
        // This runs after a failed ASSERT too, so outputs left open are discarded before their
        // folder goes. It also follows tests that have already committed, so a discard after a
        // commit must do no harm.
        toolDiscardOutputs(&files);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Lists the folder's own entries, "." and ".." among them, as a set, so the order of readdir
    // does not matter. What lies inside sub is not seen.
    std::set<std::string> names() const {
        std::set<std::string> found;
        DIR* d = opendir(".");
        while (dirent* e = readdir(d)) found.insert(e->d_name);
        closedir(d);
        return found;
    }
    std::string dir;
    // Starts each test with the two inputs registered and no outputs.
    ToolFiles files;
};

// Every refusal must come from toolOpenOutputs, with a message that names the reason, and leave
// the folder's listing as it was. The cases cover clashes with an input, clashes between two
// outputs, and paths that cannot be written at all.
TEST_F(GuardFolder, RefusesBeforeCreatingAnything) {
    const struct {
        const char* what;
        std::vector<std::string> outputs;
        const char* message;
    } cases[] = {
        {"the capture by its name",
         {"in.cap"},
         "will not write the out to in.cap: it is the capture itself"},
        {"the capture by another path", {"sub/../in.cap"}, "it is the capture itself"},
        {"the capture by a hard link", {"hard.cap"}, "it is the capture itself"},
        {"the capture by a symbolic link", {"soft.cap"}, "it is the capture itself"},
        {"the truth file", {"in.truth"}, "it is the truth file"},
        {"one new name twice", {"a.csv", "a.csv"}, "same file"},
        {"one new file by two paths", {"a.csv", "sub/../a.csv"}, "same file"},
        {"one file by two links", {"old.csv", "old-link.csv"}, "same file"},
        {"standard output twice", {"-", "-"}, "same file"},
        {"standard output by two names", {"-", "/dev/stdout"}, "same file"},
        {"a dangling link and its target", {"dangling.csv", "sub/target.csv"}, "same file"},
        {"a dangling link into a missing folder", {"lost.csv"}, "cannot write lost.csv"},
        {"a character device by two names", {"/dev/null", "null-link"}, "same file"},
        {"a folder that is missing", {"no-such/x.html"}, "cannot write no-such/x.html"},
        {"a folder", {"sub"}, "cannot write sub"},
    };
    // A hard link shares the inode of in.cap and has no target to resolve, so only a comparison of
    // file identity can catch it.
    ASSERT_EQ(link("in.cap", "hard.cap"), 0);
    ASSERT_EQ(symlink("in.cap", "soft.cap"), 0);
    put("old.csv", "old");
    ASSERT_EQ(link("old.csv", "old-link.csv"), 0);
    // The target does not exist yet, though its folder does: the guard has to see that the link
    // and the target's own name would create one and the same file.
    ASSERT_EQ(symlink("sub/target.csv", "dangling.csv"), 0);
    // Here the target's folder is missing as well, so the output cannot be created through the
    // link.
    ASSERT_EQ(symlink("no-such/target.csv", "lost.csv"), 0);
    ASSERT_EQ(symlink("/dev/null", "null-link"), 0);
    // Taken once the links are in place, so that any later difference is the guard's doing.
    const std::set<std::string> before = names();
    for (const auto& c : cases) {
        // A fresh copy holding just the inputs, so that the outputs of one case do not clash with
        // those of the next.
        ToolFiles run = files;
        for (const std::string& path : c.outputs) toolAddOutput(&run, "out", path);
        std::string error;
        EXPECT_FALSE(toolOpenOutputs(&run, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        // Checked ahead of the discard: the refusal itself must leave no file or temporary behind,
        // without help from the cleanup.
        EXPECT_EQ(names(), before) << c.what;
        toolDiscardOutputs(&run);
    }
    // An output opened with truncation before the refusal would have emptied these.
    EXPECT_EQ(slurp("in.cap"), "capture");
    EXPECT_EQ(slurp("in.truth"), "truth");
    EXPECT_EQ(slurp("old.csv"), "old");
}

// Covers a new file, an existing one, a link to an existing one and a device in a single run, and
// looks at the folder both before and after the commit.
TEST_F(GuardFolder, OutputsAppearOnlyOnCommit) {
    put("old.csv", "old");
    put("target.csv", "target");
    ASSERT_EQ(symlink("target.csv", "link.csv"), 0);
    // The name the page's temporary once had is an input here: it is never written.
    put("page.html.partial", "an input");
    const std::vector<std::string> paths = {"new.csv", "old.csv", "link.csv", "page.html",
                                            "/dev/null"};
    // The order of adding gives the index by which toolOutputFile finds each output later.
    for (const std::string& p : paths) toolAddOutput(&files, "out", p);
    // An empty path stands for an output that was not asked for: opening succeeds, and its index,
    // the one after the last path, yields a null stream.
    toolAddOutput(&files, "none", "");
    std::string error;
    ASSERT_TRUE(toolOpenOutputs(&files, &error)) << error;
    EXPECT_EQ(toolOutputFile(files, paths.size()), nullptr);
    for (size_t i = 0; i < paths.size(); ++i) {
        ASSERT_NE(toolOutputFile(files, i), nullptr);
        // Each file's text carries the path it was asked for under, so a mix-up between outputs
        // would show.
        std::fputs(("new " + paths[i]).c_str(), toolOutputFile(files, i));
    }
    // Before the commit every file is as it was.
    EXPECT_EQ(access("new.csv", F_OK), -1);
    EXPECT_EQ(access("page.html", F_OK), -1);
    EXPECT_EQ(slurp("old.csv"), "old");
    EXPECT_EQ(slurp("target.csv"), "target");
    ASSERT_TRUE(toolCommitOutputs(&files, &error)) << error;
    EXPECT_EQ(slurp("new.csv"), "new new.csv");
    EXPECT_EQ(slurp("old.csv"), "new old.csv");
    EXPECT_EQ(slurp("target.csv"), "new link.csv");  // written through the link
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(lstat("link.csv", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(slurp("page.html"), "new page.html");
    EXPECT_EQ(slurp("page.html.partial"), "an input");
    // Comparing the whole listing also shows that no temporary outlives the commit.
    EXPECT_EQ(names(),
              (std::set<std::string>{".", "..", "in.cap", "in.truth", "sub", "new.csv", "old.csv",
                                     "target.csv", "link.csv", "page.html", "page.html.partial"}));
}

TEST_F(GuardFolder, ADiscardedRunLeavesEveryFileAsItWas) {
    put("old.csv", "old");
    toolAddOutput(&files, "out", "old.csv");
    toolAddOutput(&files, "out", "new.csv");
    std::string error;
    ASSERT_TRUE(toolOpenOutputs(&files, &error)) << error;
    std::fputs("half", toolOutputFile(files, 0));
    std::fputs("half", toolOutputFile(files, 1));
    // TearDown discards the same files once more, so a repeated discard has to be harmless.
    toolDiscardOutputs(&files);
    EXPECT_EQ(slurp("old.csv"), "old");
    // Neither new.csv nor a temporary of either output may remain.
    EXPECT_EQ(names(), (std::set<std::string>{".", "..", "in.cap", "in.truth", "sub", "old.csv"}));
}

TEST_F(GuardFolder, ANewFileGetsTheUsualModeAndAnOldOneKeepsItsOwn) {
    put("old.csv", "old");
    // 0640 differs from the 0644 a new file gets below, so a mode that was not carried over would
    // be noticed.
    ASSERT_EQ(chmod("old.csv", 0640), 0);
    // The mask belongs to the whole process, so it is fixed for the test and put back after the
    // commit. With 022 the usual 0666 becomes 0644, whatever mask the tests were started with.
    const mode_t mask = umask(022);
    toolAddOutput(&files, "out", "old.csv");
    toolAddOutput(&files, "out", "new.csv");
    std::string error;
    ASSERT_TRUE(toolOpenOutputs(&files, &error)) << error;
    ASSERT_TRUE(toolCommitOutputs(&files, &error)) << error;
    umask(mask);
    struct stat info {};
    ASSERT_EQ(stat("old.csv", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ASSERT_EQ(stat("new.csv", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// A failure anywhere in the commit, a device that takes no bytes among them, comes before the
// first rename: every regular file stays as it was, whatever the order of the outputs.
TEST_F(GuardFolder, AFailedCommitRenamesNothing) {
    // Writes to /dev/full fail for want of space. Placing it last and then first catches a commit
    // that renames each output as soon as that one is finished.
    const std::vector<std::vector<std::string>> runs = {
        {"old.csv", "new.csv", "/dev/full"},
        {"/dev/full", "old.csv", "new.csv"},
    };
    for (const auto& paths : runs) {
        put("old.csv", "old");
        // Each run starts from the inputs alone, so the outputs of the first order are not carried
        // into the second.
        ToolFiles run = files;
        for (const std::string& p : paths) toolAddOutput(&run, "out", p);
        std::string error;
        ASSERT_TRUE(toolOpenOutputs(&run, &error)) << error;
        for (size_t i = 0; i < paths.size(); ++i) std::fputs("new", toolOutputFile(run, i));
        EXPECT_FALSE(toolCommitOutputs(&run, &error));
        EXPECT_NE(error.find("writing /dev/full failed"), std::string::npos) << error;
        EXPECT_EQ(slurp("old.csv"), "old") << paths[0];
        // No discard has been called, so the failed commit must have removed its own temporaries.
        EXPECT_EQ(names(),
                  (std::set<std::string>{".", "..", "in.cap", "in.truth", "sub", "old.csv"}))
            << paths[0];
    }
}

// A dangling link is written through to its target, as a shell's '>' would; the link stays.
TEST_F(GuardFolder, ADanglingLinkIsWrittenThrough) {
    ASSERT_EQ(symlink("sub/target.csv", "dangling.csv"), 0);
    // A link to a link: the guard has to follow both steps to reach sub/target.csv, and both links
    // are checked afterwards.
    ASSERT_EQ(symlink("dangling.csv", "chain.csv"), 0);
    toolAddOutput(&files, "out", "chain.csv");
    std::string error;
    ASSERT_TRUE(toolOpenOutputs(&files, &error)) << error;
    std::fputs("through", toolOutputFile(files, 0));
    ASSERT_TRUE(toolCommitOutputs(&files, &error)) << error;
    EXPECT_EQ(slurp("sub/target.csv"), "through");
    struct stat info {};
    ASSERT_EQ(lstat("dangling.csv", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(lstat("chain.csv", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// Standard output redirected to a file, as a shell's '>' does, for the length of a test.
class StandardOutputToFile {
  public:
    explicit StandardOutputToFile(const char* path) {
        // Text still buffered belongs to the old destination, so it is flushed before the
        // descriptor changes.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Descriptor 1 now refers to the opened file on its own account, so fd can be closed.
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~StandardOutputToFile() {
        // Flushed while descriptor 1 still points at the file; after the dup2 the remaining text
        // would go to the restored output.
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

  private:
    int saved_ = -1;
};

// A path to the file standard output goes to is standard output: written through it, in place,
// never renamed over the file (which would lose what else goes to standard output).
TEST_F(GuardFolder, APathToStandardOutputIsWrittenThroughIt) {
    struct stat before {};
    {
        StandardOutputToFile redirect("out.txt");
        // The redirect has just created the file, so this is the earliest moment to note its
        // inode.
        ASSERT_EQ(stat("out.txt", &before), 0);
        // Left in stdout's buffer without a flush: the expected order "before,csv,after" holds
        // only if the output does not overtake it.
        std::fputs("before,", stdout);
        toolAddOutput(&files, "out", "/dev/stdout");
        std::string error;
        ASSERT_TRUE(toolOpenOutputs(&files, &error)) << error;
        EXPECT_TRUE(toolWritesStandardOutput(files));
        std::fputs("csv,", toolOutputFile(files, 0));
        ASSERT_TRUE(toolCommitOutputs(&files, &error)) << error;
        // The commit must leave standard output open and usable. The end of the block then flushes
        // this text, before the file is read.
        std::fputs("after", stdout);
    }
    struct stat after {};
    ASSERT_EQ(stat("out.txt", &after), 0);
    // The same inode means that the file was written in place; a rename would have put another in
    // its stead.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(slurp("out.txt"), "before,csv,after");
}

// A FIFO is written in place, and stays a FIFO.
TEST_F(GuardFolder, AFifoIsWrittenInPlace) {
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    // A reader first, so that opening it for writing does not wait.
    const int reader = open("fifo", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    toolAddOutput(&files, "out", "fifo");
    std::string error;
    ASSERT_TRUE(toolOpenOutputs(&files, &error)) << error;
    std::fputs("piped", toolOutputFile(files, 0));
    ASSERT_TRUE(toolCommitOutputs(&files, &error)) << error;
    char got[16] = {};
    // The reader does not block, so if the commit had delivered nothing this would fail instead of
    // hanging. The buffer starts zeroed and is longer than the text, so the result is terminated.
    EXPECT_EQ(read(reader, got, sizeof got), 5);
    close(reader);
    EXPECT_STREQ(got, "piped");
    struct stat info {};
    ASSERT_EQ(lstat("fifo", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
