/*
 * Checks the data tree against the real Windows registry: tests that need data write it under one
 * scratch key, open that key by URL through iDataTreeManager::Open and read it back through the
 * returned node. The URL's scheme picks a handler from a linked list of registrations, and that
 * handler makes the node. Errors travel in a status passed from call to call, and one that already
 * holds an error turns later calls into no-ops, so a test takes a new status where it needs an
 * independent result. The scratch key and the handler list are shared, so a test must leave both
 * as it found them.
 */
#include "json_member.h"
#include "registry_scratch.h"

#include "qxdtm/data_tree_manager.h"
#include "qxdtm/registry_manager.h"
#include "qxkrel/status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

using namespace nQXDTM000;
using nKavriTest::cRegistryScratch;
using nKavriTest::JsonMember;
using nQXKREL000::tJsonStatus;

namespace
{

// Has to lie under SOFTWARE, a branch that Windows keeps apart for 32-bit and 64-bit programs; in
// a shared branch ViewsSeeTheirOwnKeys would write both values to one key. Writing here normally
// takes administrator rights.
const std::string kScratchKey = "SOFTWARE\\KavriDataTreeTest";
// Must stay below kScratchKey, because objects at namespace scope are initialised in the order of
// their definitions.
const std::string kScratchUrl = "reg://HKEY_LOCAL_MACHINE\\" + kScratchKey;

std::string DebugMember(const tJsonStatus& a_rStatus, const char* a_pName)
{
    return JsonMember(a_rStatus.Json(), {kDataTreeDebugObject, a_pName}).value_or("<missing>");
}

std::list<std::string> Schemes()
{
    std::list<std::string> l_Schemes;
    for (auto* l_pHandler = iDataTreeManager::iHandlerRegistration::First(); l_pHandler;
         l_pHandler = l_pHandler->Next())
    {
        l_Schemes.push_back(l_pHandler->Scheme());
    }
    return l_Schemes;
}

} // namespace

TEST(DataTree, RegistryHandlersAreRegisteredBeforeMain)
{
    EXPECT_EQ((std::list<std::string>{"reg64://", "reg32://", "reg://"}), Schemes());
}

// The first three URLs fail before a handler is found: no separator, a scheme in the wrong case, a
// scheme nobody registered. The other three reach a registry handler, which takes the text up to
// the first backslash as the root's name and compares it with regard to case, so
// "hkey_local_machine" is unknown.
TEST(DataTree, UrlsWithoutAHandlerOrARootFail)
{
    struct tCase
    {
        const char* m_pUrl;
        i32 m_Code;
        // Which debug member is filled depends on the step that failed, so each case names the one
        // to look up.
        const char* m_pMember;
        const char* m_pExpected;
    };
    const tCase l_Cases[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE", kStatusHandlerNotFound, "additionalInfo", "Could not find separator"},
        {"REG32://HKEY_LOCAL_MACHINE\\SOFTWARE", kStatusHandlerNotFound, "additionalInfo", "Could not find handler"},
        {"file://C:\\windows", kStatusHandlerNotFound, "URI", "file://C:\\windows"},
        {"reg://", kStatusFileOpenFault, "rootString", ""},
        {"reg://HKEY_NOWHERE\\SOFTWARE", kStatusFileOpenFault, "rootString", "HKEY_NOWHERE"},
        {"reg64://hkey_local_machine\\SOFTWARE", kStatusFileOpenFault, "rootString", "hkey_local_machine"},
    };
    for (const tCase& l_Case : l_Cases)
    {
        tJsonStatus l_Status;
        EXPECT_EQ(nullptr, iDataTreeManager::Open(l_Case.m_pUrl, l_Status)) << l_Case.m_pUrl;
        EXPECT_EQ(l_Case.m_Code, l_Status.Code()) << l_Case.m_pUrl;
        EXPECT_EQ(l_Case.m_pExpected, DebugMember(l_Status, l_Case.m_pMember)) << l_Case.m_pUrl;
        EXPECT_EQ("kavri", JsonMember(l_Status.Json(), {"component"}).value_or("")) << l_Case.m_pUrl;
    }
}

TEST(DataTree, KeyThatCannotBeOpenedReportsTheWindowsError)
{
    // No scratch key is made here, so the parent may be missing as well; Windows reports
    // ERROR_FILE_NOT_FOUND either way.
    tJsonStatus l_Status;
    EXPECT_EQ(nullptr, iDataTreeManager::Open(kScratchUrl + "\\NoSuchKey", l_Status));
    EXPECT_EQ(kStatusFileOpenFault, l_Status.Code());
    EXPECT_EQ("kStatusFileOpenFault", JsonMember(l_Status.Json(), {"error_constant"}).value_or(""));
    EXPECT_EQ("win32", JsonMember(l_Status.Json(), {"internal_error", "api"}).value_or(""));
    EXPECT_EQ(std::to_string(ERROR_FILE_NOT_FOUND), JsonMember(l_Status.Json(), {"internal_error", "code"}));
}

// Numbers in text follow the C prefixes, so "0x10" is 16 and "010" is 8. Leading blanks are
// skipped, but a character left over after the number, as in "42 ", makes the value text only.
TEST(DataTree, ValuesReadAsTextOrInteger)
{
    cRegistryScratch l_Scratch(kScratchKey, 0);
    struct tCase
    {
        const char* m_pName;
        DWORD m_Type;
        // The exact bytes to store. They are built with an explicit length, because a plain
        // literal would end at its first NUL.
        std::string m_Bytes;
        std::string m_Text;
        bool m_Integer;
        u32 m_Number;
    };
    // A REG_DWORD is stored low byte first, so ff 00 00 00 is 255 and its text is "0xff".
    // REG_BINARY and REG_EXPAND_SZ turn each byte into two hex digits and a blank, while
    // REG_MULTI_SZ keeps its bytes, NULs included. None of these last three types counts as an
    // integer, even when it holds a digit.
    const std::vector<tCase> l_Cases = {
        {"sz42", REG_SZ, std::string("42\0", 3), "42", true, 42},
        {"szLeadingBlank", REG_SZ, std::string(" 42\0", 4), " 42", true, 42},
        {"szTrailingBlank", REG_SZ, std::string("42 \0", 4), "42 ", false, 0},
        {"szHex", REG_SZ, std::string("0x10\0", 5), "0x10", true, 16},
        {"szOctal", REG_SZ, std::string("010\0", 4), "010", true, 8},
        {"szEmpty", REG_SZ, std::string("\0", 1), "", false, 0},
        {"szWords", REG_SZ, std::string("lib.dll\0", 8), "lib.dll", false, 0},
        // Beyond 32 bits a number stays text instead of reading as the largest one.
        {"szTooLarge", REG_SZ, std::string("4294967296\0", 11), "4294967296", false, 0},
        {"szLargest", REG_SZ, std::string("4294967295\0", 11), "4294967295", true, 4294967295u},
        // Text after the first NUL is not part of a string value.
        {"szEmbeddedNul", REG_SZ, std::string("7\0junk\0", 7), "7", true, 7},
        // Data without its NUL must not be read past its end.
        {"szUnterminated", REG_SZ, std::string("12"), "12", true, 12},
        {"dword", REG_DWORD, std::string("\xff\0\0\0", 4), "0xff", true, 255},
        {"dwordZero", REG_DWORD, std::string(4, '\0'), "0x0", true, 0},
        {"binary", REG_BINARY, std::string("\x01\xab", 2), "01 ab ", false, 0},
        {"binaryEmpty", REG_BINARY, std::string(), "", false, 0},
        {"expand", REG_EXPAND_SZ, std::string("1\0", 2), "31 00 ", false, 0},
        {"multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5), std::string("a\0b\0\0", 5), false, 0},
        {"multiNumber", REG_MULTI_SZ, std::string("5\0\0", 3), std::string("5\0\0", 3), false, 0},
    };
    // The empty first argument names the scratch key itself, not a subkey.
    for (const tCase& l_Case : l_Cases) l_Scratch.SetValue("", l_Case.m_pName, l_Case.m_Type, l_Case.m_Bytes);

    tJsonStatus l_Status;
    const tDataTreeNodePtr l_pNode(iDataTreeManager::Open(kScratchUrl, l_Status));
    ASSERT_NE(nullptr, l_pNode) << l_Status.Json();
    for (const tCase& l_Case : l_Cases)
    {
        const tAttributeValue l_Value = l_pNode->GetAttribute(l_Case.m_pName, l_Status);
        // Stops at the first failure, since the status is shared by the whole loop and an error in
        // it would empty every later value.
        ASSERT_EQ(0, l_Status.Code()) << l_Case.m_pName;
        EXPECT_EQ(l_Case.m_Text, l_Value.GetString(l_Status)) << l_Case.m_pName;
        EXPECT_EQ(l_Case.m_Integer, l_Value.IsInteger()) << l_Case.m_pName;
        // Asking a text value for its integer sets an error, which would fail the next case's
        // status check.
        if (l_Case.m_Integer)
        {
            EXPECT_EQ(l_Case.m_Number, l_Value.GetInteger(l_Status)) << l_Case.m_pName;
        }
    }
    std::list<std::string> l_Names = l_pNode->GetAttributeNames(l_Status);
    EXPECT_EQ(l_Cases.size(), l_Names.size());
    // The cases are written out of order, "sz42" before "binary", so a sorted list cannot be just
    // the order of creation.
    EXPECT_TRUE(std::is_sorted(l_Names.begin(), l_Names.end()));
}

TEST(DataTree, AttributeErrors)
{
    cRegistryScratch l_Scratch(kScratchKey, 0);
    l_Scratch.SetString("", "Library", "lib.dll");
    tJsonStatus l_Status;
    const tDataTreeNodePtr l_pNode(iDataTreeManager::Open(kScratchUrl, l_Status));
    ASSERT_NE(nullptr, l_pNode);

    const tAttributeValue l_Missing = l_pNode->GetAttribute("Version", l_Status);
    EXPECT_EQ(kStatusAttributeNotFound, l_Status.Code());
    EXPECT_EQ("Version", DebugMember(l_Status, "attributeName"));
    // The status holds the error by now, so this is what a caller gets who reads on without
    // checking it: empty text.
    EXPECT_EQ("", l_Missing.GetString(l_Status));

    // A second status is needed because the first one would turn this GetAttribute into a no-op.
    tJsonStatus l_TypeStatus;
    const tAttributeValue l_Text = l_pNode->GetAttribute("Library", l_TypeStatus);
    // The 0 alone does not tell a failure from a stored zero; only the status does.
    EXPECT_EQ(0u, l_Text.GetInteger(l_TypeStatus));
    EXPECT_EQ(kStatusIncorrectDataType, l_TypeStatus.Code());
    EXPECT_EQ("Value type is not an integer", DebugMember(l_TypeStatus, "additionalInfo"));
    EXPECT_EQ("0", DebugMember(l_TypeStatus, "_type"));
}

// GetAttributeNames takes a value whose data does not fit its buffer as the end of the list and
// not as an error: the names before it are returned and the code stays 0.
TEST(DataTree, ValueTooLargeForTheBufferEndsTheList)
{
    cRegistryScratch l_Scratch(kScratchKey, 0);
    // Named so that the order of creation and the order of the names agree.
    l_Scratch.SetString("", "Asmall", "1");
    // The size only has to exceed the buffer used for listing. If that buffer grows past 20000
    // bytes, this value must grow with it.
    l_Scratch.SetValue("", "Zlarge", REG_BINARY, std::string(20000, 'x'));
    tJsonStatus l_Status;
    const tDataTreeNodePtr l_pNode(iDataTreeManager::Open(kScratchUrl, l_Status));
    ASSERT_NE(nullptr, l_pNode);
    EXPECT_EQ((std::list<std::string>{"Asmall"}), l_pNode->GetAttributeNames(l_Status));
    EXPECT_EQ(0, l_Status.Code());
}

TEST(DataTree, ChildrenAreOpenedByName)
{
    cRegistryScratch l_Scratch(kScratchKey, 0);
    // There is no CreateKey for "First", so the test relies on SetDword to make the subkey.
    l_Scratch.SetDword("First", "Version", 3);
    l_Scratch.CreateKey("Second");
    tJsonStatus l_Status;
    const tDataTreeNodePtr l_pNode(iDataTreeManager::Open(kScratchUrl, l_Status));
    ASSERT_NE(nullptr, l_pNode);
    EXPECT_EQ((std::list<std::string>{"First", "Second"}), l_pNode->GetChildNames(l_Status));

    const tDataTreeNodePtr l_pChild(l_pNode->OpenChild("First", l_Status));
    ASSERT_NE(nullptr, l_pChild);
    EXPECT_EQ(3u, l_pChild->GetAttribute("Version", l_Status).GetInteger(l_Status));
    EXPECT_EQ(0, l_Status.Code());

    EXPECT_EQ(nullptr, l_pNode->OpenChild("Third", l_Status));
    EXPECT_EQ(kStatusChildNotFound, l_Status.Code());
    // The reported key is the full path with its root but without the scheme.
    EXPECT_EQ("HKEY_LOCAL_MACHINE\\" + kScratchKey + "\\Third", DebugMember(l_Status, "childKey"));
    EXPECT_EQ("kStatusChildNotFound", JsonMember(l_Status.Json(), {"error_constant"}));
    // Unlike a key that Open cannot open, a missing child is reported without a Windows error.
    EXPECT_FALSE(JsonMember(l_Status.Json(), {"internal_error"}));
}

TEST(DataTree, ViewsSeeTheirOwnKeys)
{
    // The two flags lead the same path to two separate keys, so the value "View" can hold "32" in
    // one and "64" in the other at the same time.
    cRegistryScratch l_Scratch32(kScratchKey, KEY_WOW64_32KEY);
    cRegistryScratch l_Scratch64(kScratchKey, KEY_WOW64_64KEY);
    l_Scratch32.SetString("", "View", "32");
    l_Scratch64.SetString("", "View", "64");
    struct tCase
    {
        const char* m_pScheme;
        const char* m_pExpected;
    };
    // The tests are 64-bit programs, so the process's own view is the 64-bit one.
    for (const tCase& l_Case : {tCase{"reg32://", "32"}, tCase{"reg64://", "64"}, tCase{"reg://", "64"}})
    {
        tJsonStatus l_Status;
        const tDataTreeNodePtr l_pNode(
            iDataTreeManager::Open(std::string(l_Case.m_pScheme) + "HKEY_LOCAL_MACHINE\\" + kScratchKey, l_Status));
        ASSERT_NE(nullptr, l_pNode) << l_Case.m_pScheme;
        EXPECT_EQ(l_Case.m_pExpected, l_pNode->GetAttribute("View", l_Status).GetString(l_Status)) << l_Case.m_pScheme;
    }
}

TEST(DataTree, AnErrorAlreadyHeldMakesEveryOperationANoOp)
{
    cRegistryScratch l_Scratch(kScratchKey, 0);
    l_Scratch.SetString("Child", "Name", "x");
    l_Scratch.SetString("", "Name", "x");
    tJsonStatus l_Good;
    // Opened with a status of its own, so that the calls below can fail only because of the error
    // in l_Failed.
    const tDataTreeNodePtr l_pNode(iDataTreeManager::Open(kScratchUrl, l_Good));
    ASSERT_NE(nullptr, l_pNode);

    tJsonStatus l_Failed;
    l_Failed.SetCode(-1);
    EXPECT_EQ(nullptr, iDataTreeManager::Open(kScratchUrl, l_Failed));
    EXPECT_EQ(nullptr, l_pNode->OpenChild("Child", l_Failed));
    EXPECT_TRUE(l_pNode->GetChildNames(l_Failed).empty());
    EXPECT_TRUE(l_pNode->GetAttributeNames(l_Failed).empty());
    EXPECT_EQ("", l_pNode->GetAttribute("Name", l_Failed).GetString(l_Failed));
    EXPECT_EQ(-1, l_Failed.Code());
    // SetCode stores a code without JSON, so a null here shows that none of the calls wrote a
    // report over the held error.
    EXPECT_EQ(nullptr, l_Failed.Json());
}

namespace
{

// A handler whose nodes report an error while they are made; Open must give such a node back.
class cFailingNode : public iDataTreeManager
{
public:
    explicit cFailingNode(int& a_rReleased) : m_rReleased(a_rReleased) {}
    void Release() override
    {
        // Has to come before the delete, since the reference is a member and ends with the object.
        ++m_rReleased;
        delete this;
    }
    tAttributeValue GetAttribute(const std::string&, tJsonStatus&) override { return {}; }
    iDataTreeManager* OpenChild(const std::string&, tJsonStatus&) override { return nullptr; }
    std::list<std::string> GetChildNames(tJsonStatus&) override { return {}; }
    std::list<std::string> GetAttributeNames(tJsonStatus&) override { return {}; }

private:
    // Refers to the handler's counter, because the count must outlive the node. The handler must
    // therefore outlive its nodes.
    int& m_rReleased;
};

class cFailingHandler : public iDataTreeManager::iHandlerRegistration
{
public:
    // The base constructor puts the handler into the list that Open searches.
    cFailingHandler() : iHandlerRegistration("fail://") {}
    // Sets an error and still returns a node, so Open has to give the node back itself: its caller
    // receives only null.
    iDataTreeManager* Create(const std::string& a_rPath, tJsonStatus& a_rStatus) override
    {
        m_Path = a_rPath;
        a_rStatus.SetCode(-7);
        return new cFailingNode(m_Released);
    }
    std::string m_Path;
    int m_Released = 0;
};

} // namespace

TEST(DataTree, HandlersJoinAndLeaveTheList)
{
    {
        // The block bounds the handler's life. Its destruction must take it off the list, or later
        // walks would follow a pointer to a dead stack object.
        cFailingHandler l_Handler;
        EXPECT_EQ((std::list<std::string>{"fail://", "reg64://", "reg32://", "reg://"}), Schemes());
        tJsonStatus l_Status;
        EXPECT_EQ(nullptr, iDataTreeManager::Open("fail://a://b", l_Status));
        EXPECT_EQ(-7, l_Status.Code());
        EXPECT_EQ("a://b", l_Handler.m_Path);
        // Exactly one release: with none the node would leak, and a second would use a deleted
        // object.
        EXPECT_EQ(1, l_Handler.m_Released);
    }
    EXPECT_EQ((std::list<std::string>{"reg64://", "reg32://", "reg://"}), Schemes());
}
