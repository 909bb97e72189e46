// The library loads by name on its own and exports its ten entry points.
#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(QnzSocketDllLoadTest, LoadsAndExportsTheTenNames) {
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here rather
    // than at the first call. RTLD_LOCAL keeps the library's symbols out of the global scope.
    void* library = dlopen(QNZ_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name :
         {"Qnz_Open", "Qnz_Close", "Qnz_GetDLLVersion", "Qnz_Ping", "Qnz_TelnetConnect",
          "Qnz_TelnetDisconnect", "Qnz_TelnetSendChar", "Qnz_TelnetReceiveChar",
          "Qnz_TelnetSendCommand", "Qnz_TelnetSendCommandReceive"}) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    using NoArguments = int (*)();
    auto version = reinterpret_cast<NoArguments>(dlsym(library, "Qnz_GetDLLVersion"));
    auto open = reinterpret_cast<NoArguments>(dlsym(library, "Qnz_Open"));
    auto close = reinterpret_cast<NoArguments>(dlsym(library, "Qnz_Close"));
    auto disconnect = reinterpret_cast<NoArguments>(dlsym(library, "Qnz_TelnetDisconnect"));
    ASSERT_TRUE(version && open && close && disconnect);
    EXPECT_EQ(version(), 0x100);
    EXPECT_EQ(open(), 0);
    // With nothing connected, disconnect gives -1. After a single open, the second close gives -1.
    EXPECT_EQ(disconnect(), -1);
    EXPECT_EQ(close(), 0);
    EXPECT_EQ(close(), -1);
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
