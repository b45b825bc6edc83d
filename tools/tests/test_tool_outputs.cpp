// The output guard (common/outputs.h) on real files: what it refuses before anything is
// created, and that a run's files appear only on commit, in place of what was there.
#include <gtest/gtest.h>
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

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder with a capture and a truth file read as the tools read them.
class GuardFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = ::testing::TempDir() + "/guard.XXXXXX";
        ASSERT_NE(mkdtemp(&name[0]), nullptr);
        dir = name;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        put("in.cap", "capture");
        put("in.truth", "truth");
        mkdir("sub", 0777);
        std::vector<uint8_t> bytes;
        std::string error;
        ToolFileId id;
        ASSERT_TRUE(loadFileBounded("in.cap", &bytes, &error, 100, &id));
        toolAddInput(&files, "capture itself", id);
        ASSERT_TRUE(loadFileBounded("in.truth", &bytes, &error, 100, &id));
        toolAddInput(&files, "truth file", id);
    }
    void TearDown() override {
        toolDiscardOutputs(&files);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::set<std::string> names() const {
        std::set<std::string> found;
        DIR* d = opendir(".");
        while (dirent* e = readdir(d)) found.insert(e->d_name);
        closedir(d);
        return found;
    }
    std::string dir;
    ToolFiles files;
};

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
        {"a folder that is missing", {"no-such/x.html"}, "cannot write no-such/x.html"},
        {"a folder", {"sub"}, "cannot write sub"},
    };
    ASSERT_EQ(link("in.cap", "hard.cap"), 0);
    ASSERT_EQ(symlink("in.cap", "soft.cap"), 0);
    put("old.csv", "old");
    ASSERT_EQ(link("old.csv", "old-link.csv"), 0);
    const std::set<std::string> before = names();
    for (const auto& c : cases) {
        ToolFiles run = files;
        for (const std::string& path : c.outputs) toolAddOutput(&run, "out", path);
        std::string error;
        EXPECT_FALSE(toolOpenOutputs(&run, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(names(), before) << c.what;
        toolDiscardOutputs(&run);
    }
    EXPECT_EQ(slurp("in.cap"), "capture");
    EXPECT_EQ(slurp("in.truth"), "truth");
    EXPECT_EQ(slurp("old.csv"), "old");
}

TEST_F(GuardFolder, OutputsAppearOnlyOnCommit) {
    put("old.csv", "old");
    put("target.csv", "target");
    ASSERT_EQ(symlink("target.csv", "link.csv"), 0);
    // The name the page's temporary once had is an input here: it is never written.
    put("page.html.partial", "an input");
    const std::vector<std::string> paths = {"new.csv", "old.csv", "link.csv", "page.html",
                                            "/dev/null"};
    for (const std::string& p : paths) toolAddOutput(&files, "out", p);
    toolAddOutput(&files, "none", "");
    std::string error;
    ASSERT_TRUE(toolOpenOutputs(&files, &error)) << error;
    EXPECT_EQ(toolOutputFile(files, paths.size()), nullptr);
    for (size_t i = 0; i < paths.size(); ++i) {
        ASSERT_NE(toolOutputFile(files, i), nullptr);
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
    ASSERT_EQ(lstat("link.csv", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(slurp("page.html"), "new page.html");
    EXPECT_EQ(slurp("page.html.partial"), "an input");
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
    toolDiscardOutputs(&files);
    EXPECT_EQ(slurp("old.csv"), "old");
    EXPECT_EQ(names(), (std::set<std::string>{".", "..", "in.cap", "in.truth", "sub", "old.csv"}));
}

TEST_F(GuardFolder, ANewFileGetsTheUsualModeAndAnOldOneKeepsItsOwn) {
    put("old.csv", "old");
    ASSERT_EQ(chmod("old.csv", 0640), 0);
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

}  // namespace
