// The bundle as a host sees it: its files, its exported symbols, the module
// entry points and the class factory.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "vst3_test_host.h"

// Checks the built bundle from the outside, first as files on disk and then as a loaded library.
// The bundle tests take everything from the path bundleBinary() gives, and the symbol check hands
// that path to nm in a child process, which is why environ is declared here. The module tests each
// open their own LoadedModule and query its factory, so none relies on what another left behind.
// The order within a test matters: references go back before the module closes, and the check for
// a leftover mapping comes after it has closed.
extern char** environ;

namespace {

using namespace vst3test;

// Runs `nm -D --defined-only <bundle>` and returns its standard output.
std::string definedDynamicSymbols() {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, so what nm prints can be read from
    // fds[0].
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string path = bundleBinary();
    // posix_spawnp takes an array of non-const char pointers, so the arguments are writable arrays
    // and a local string instead of literals.
    char arg0[] = "nm", arg1[] = "-D", arg2[] = "--defined-only";
    char* argv[] = {arg0, arg1, arg2, path.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "nm", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end before reading: a pipe reports end of file once every
    // write descriptor is closed, so the loop below would otherwise block forever after nm exits.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n = 0;
    while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // pid is set by a successful spawn. With its initial 0, waitpid would wait for any child in
    // the process group, hence the check on rc.
    if (rc == 0) waitpid(pid, &status, 0);
    return out;
}

TEST(Vst3Bundle, LaysOutTheLinuxBundleWithTheManual) {
    namespace fs = std::filesystem;
    const fs::path bin = bundleBinary();
    EXPECT_EQ(bin.filename(), "Orvalis.so");
    EXPECT_EQ(bin.parent_path().filename(), "x86_64-linux");
    // Two steps up from the .so: past x86_64-linux to the directory that also holds Resources.
    const fs::path contents = bin.parent_path().parent_path();
    EXPECT_EQ(contents.parent_path().filename(), "Orvalis.vst3");
    const fs::path manual = contents / "Resources" / "ORVALIS_User_Manual.html";
    // Fatal on failure because file_size throws when the file does not exist.
    ASSERT_TRUE(fs::is_regular_file(manual));
    EXPECT_GT(fs::file_size(manual), 0u);
}

TEST(Vst3Bundle, ExportsOnlyTheModuleEntryPoints) {
    const std::string out = definedDynamicSymbols();
    ASSERT_FALSE(out.empty()) << "nm produced no output";
    std::set<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string a, b, c;
        fields >> a >> b >> c;
        // "address type name", or "type name" for absolute symbols.
        const std::string name = c.empty() ? b : c;
        // nm may append a symbol version after '@', which is cut off here. Without an '@', find
        // returns npos and substr keeps the whole name.
        if (!name.empty()) names.insert(name.substr(0, name.find('@')));
    }
    const std::set<std::string> expected = {"GetPluginFactory", "ModuleEntry", "ModuleExit", "bundleEntry",
                                            "bundleExit"};
    // Comparing whole sets fails on a missing entry point as well as on one export too many; the
    // raw nm output is printed to show which.
    EXPECT_EQ(names, expected) << out;
}

TEST(Vst3Module, EntryPointsAnswerTrueAndTheFactoryDescribesOneClass) {
    LoadedModule mod;
    ASSERT_TRUE(mod.ok()) << mod.error();
    for (const char* name : {"bundleEntry"}) {
        auto fn = reinterpret_cast<bool (*)(void*)>(dlsym(mod.handle(), name));
        ASSERT_NE(fn, nullptr);
        // A null handle must be accepted too.
        EXPECT_TRUE(fn(nullptr));
    }
    auto bundleExit = reinterpret_cast<bool (*)()>(dlsym(mod.handle(), "bundleExit"));
    ASSERT_NE(bundleExit, nullptr);
    // The factory checks below run after this call, so the factory has to keep answering once
    // bundleExit has returned.
    EXPECT_TRUE(bundleExit());

    IPluginFactory* f = mod.factory();
    PFactoryInfo fi{};
    ASSERT_EQ(f->getFactoryInfo(&fi), kResultOk);
    EXPECT_EQ(fi.flags, PFactoryInfo::kUnicode);
    EXPECT_GT(std::strlen(fi.vendor), 0u);
    // With a start position of 0, rfind can match at the beginning alone, so this is a prefix
    // test.
    EXPECT_EQ(std::string(fi.email).rfind("mailto:", 0), 0u);
    EXPECT_EQ(f->getFactoryInfo(nullptr), kInvalidArgument);

    EXPECT_EQ(f->countClasses(), 1);
    PClassInfo ci{};
    ASSERT_EQ(f->getClassInfo(0, &ci), kResultOk);
    EXPECT_TRUE(sameId(ci.cid, kOrvalisCid));
    EXPECT_EQ(ci.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(ci.category, "Audio Module Class");
    EXPECT_STREQ(ci.name, "ORVALIS");
    // With one class, 0 is the sole valid index; 1 and -1 are the nearest values on either side.
    EXPECT_EQ(f->getClassInfo(1, &ci), kInvalidArgument);
    EXPECT_EQ(f->getClassInfo(-1, &ci), kInvalidArgument);
    EXPECT_EQ(f->getClassInfo(0, nullptr), kInvalidArgument);

    auto* f3 = queryAs<IPluginFactory3>(f);
    ASSERT_NE(f3, nullptr);
    PClassInfo2 c2{};
    ASSERT_EQ(f3->getClassInfo2(0, &c2), kResultOk);
    EXPECT_TRUE(sameId(c2.cid, kOrvalisCid));
    EXPECT_EQ(c2.classFlags, 2u);
    EXPECT_STREQ(c2.subCategories, "Fx|Reverb|Distortion");
    EXPECT_STREQ(c2.version, "1.0.0");
    EXPECT_STREQ(c2.sdkVersion, "VST 3.7.12");
    EXPECT_STREQ(c2.vendor, fi.vendor);
    EXPECT_EQ(f3->getClassInfo2(1, &c2), kInvalidArgument);

    PClassInfoW cw{};
    ASSERT_EQ(f3->getClassInfoUnicode(0, &cw), kResultOk);
    EXPECT_EQ(narrow(cw.name), "ORVALIS");
    EXPECT_EQ(narrow(cw.version), "1.0.0");
    EXPECT_EQ(narrow(cw.sdkVersion), "VST 3.7.12");
    EXPECT_EQ(narrow(cw.vendor), fi.vendor);
    EXPECT_STREQ(cw.subCategories, "Fx|Reverb|Distortion");
    EXPECT_EQ(f3->getClassInfoUnicode(1, &cw), kInvalidArgument);
    EXPECT_EQ(f3->setHostContext(nullptr), kResultOk);
    // Gives back the reference obtained through queryAs.
    f3->release();
}

TEST(Vst3Module, FactoryLookupAndCountingNeverFreeIt) {
    LoadedModule mod;
    ASSERT_TRUE(mod.ok()) << mod.error();
    IPluginFactory* f = mod.factory();
    // Starts non-null so that the check below proves a refused query clears the pointer.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->queryInterface(Vst::IComponent::iid.toTUID(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(f->queryInterface(FUnknown::iid.toTUID(), nullptr), kInvalidArgument);
    for (const auto* iid : {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid}) {
        void* p = nullptr;
        ASSERT_EQ(f->queryInterface(iid->toTUID(), &p), kResultOk);
        EXPECT_NE(p, nullptr);
        static_cast<FUnknown*>(p)->release();
    }
    // Releasing far more often than referenced keeps the factory usable.
    for (int i = 0; i < 10; ++i) EXPECT_GE(f->release(), 1u);
    EXPECT_EQ(f->countClasses(), 1);
    f->addRef();  // the module's destructor releases once more
}

TEST(Vst3Module, CreateInstanceRefusesBadArgumentsAndForeignClasses) {
    LoadedModule mod;
    ASSERT_TRUE(mod.ok()) << mod.error();
    IPluginFactory* f = mod.factory();
    // Class and interface ids travel as FIDString but are 16 raw bytes, not terminated text, hence
    // the casts.
    const auto cid = reinterpret_cast<FIDString>(kOrvalisCid);
    const auto iid = reinterpret_cast<FIDString>(FUnknown::iid.toTUID());
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->createInstance(nullptr, iid, &obj), kInvalidArgument);
    EXPECT_EQ(f->createInstance(cid, nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(f->createInstance(cid, iid, nullptr), kInvalidArgument);
    const TUID other = INLINE_UID(1, 2, 3, 4);
    // Set to non-null again, since the calls above may have changed it; an unknown class must
    // reset it to null.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->createInstance(reinterpret_cast<FIDString>(other), iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

// Loading, using and unloading many times in one process: the module goes
// away each time (nothing pins it) and, under the sanitizer build, nothing leaks.
TEST(Vst3Module, LoadsAndUnloadsRepeatedly) {
    for (int i = 0; i < 6; ++i) {
        {
            LoadedModule mod;
            ASSERT_TRUE(mod.ok()) << mod.error();
            auto* proc = mod.create<Vst::IAudioProcessor>();
            ASSERT_NE(proc, nullptr);
            Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 512, 44100.0};
            EXPECT_EQ(proc->setupProcessing(setup), kResultOk);
            // A count of 0 shows that this was the last reference, so no instance outlives the
            // code it runs on when mod closes.
            EXPECT_EQ(proc->release(), 0u);
        }
        // RTLD_NOLOAD never maps the library; it yields a handle just when the library is still
        // loaded, so null means it is gone.
        EXPECT_EQ(dlopen(bundleBinary(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "bundle still mapped after dlclose";
    }
}

}  // namespace
