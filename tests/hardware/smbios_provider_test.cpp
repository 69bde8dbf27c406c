// The SMBIOS table walker on hand-made tables: field lookup, the size protocol, and tables that are cut
// off or malformed.
#include "smbios/smbios_provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace nQXSMBIOS_1_1;

namespace
{

using tBytes = std::vector<u8>;

constexpr u8 kHeaderLength = 4;
constexpr u8 kTypeBios = 0;
constexpr u8 kTypeEndOfTable = 127;
// System Information: the formatted area is 0x1B bytes, Manufacturer at 4, Product Name at 5.
constexpr u8 kSystemInformationLength = 0x1B;

// Appends bytes one by one (GCC 12 warns wrongly about range inserts into a short vector).
void Append(tBytes& a_rBytes, const u8* a_pFirst, const u8* a_pLast)
{
    while (a_pFirst != a_pLast) a_rBytes.push_back(*a_pFirst++);
}

// One structure: header, the formatted bytes after it, then the string set.
tBytes Structure(u8 a_Type, const tBytes& a_Formatted, const std::vector<std::string>& a_Strings)
{
    tBytes l_Bytes;
    for (u8 l_Byte : {a_Type, u8(kHeaderLength + a_Formatted.size()), u8(0x00), u8(0x01)}) l_Bytes.push_back(l_Byte);
    Append(l_Bytes, a_Formatted.data(), a_Formatted.data() + a_Formatted.size());
    for (const std::string& l_String : a_Strings)
    {
        const u8* l_pText = reinterpret_cast<const u8*>(l_String.c_str());
        Append(l_Bytes, l_pText, l_pText + l_String.size() + 1);
    }
    if (a_Strings.empty()) l_Bytes.push_back(0);
    l_Bytes.push_back(0);
    return l_Bytes;
}

tBytes SystemInformation(u8 a_Manufacturer, u8 a_Product, const std::vector<std::string>& a_Strings)
{
    tBytes l_Formatted(kSystemInformationLength - kHeaderLength, 0);
    l_Formatted[0] = a_Manufacturer;
    l_Formatted[1] = a_Product;
    return Structure(kSmBiosTypeSystemInformation, l_Formatted, a_Strings);
}

tBytes Table(std::initializer_list<tBytes> a_Structures)
{
    tBytes l_Table;
    for (const tBytes& l_Structure : a_Structures)
        l_Table.insert(l_Table.end(), l_Structure.begin(), l_Structure.end());
    return l_Table;
}

tBytes TypicalTable()
{
    return Table({Structure(kTypeBios, tBytes(0x14, 0x01), {"Firmware Works", "1.07"}),
                  SystemInformation(1, 2, {"Northwind Computers", "Model 7 Rack PC", "Rev B"}),
                  Structure(kTypeEndOfTable, {}, {})});
}

// A provider whose table is given by the test; counts its loads, and can be made to fail them.
class cTableProvider : public cQxSmBiosProvider
{
public:
    explicit cTableProvider(tBytes a_Table) : m_Table(std::move(a_Table)) {}

    void LoadTable(tStatus& a_rStatus) override
    {
        ++m_Loads;
        if (m_LoadFailure) return nQXKRELS100::Fail(a_rStatus, m_LoadFailure);
        SetTable(m_Table.data(), u32(m_Table.size()), a_rStatus);
        SetVersion(3, 4);
    }

    tBytes m_Table;
    i32 m_LoadFailure = 0;
    int m_Loads = 0;
};

struct tRead
{
    i32 m_Code;
    std::string m_Text;
    u32 m_Size;
};

// ReadField into a buffer of a_Size bytes.
tRead Read(cQxSmBiosProvider& a_rProvider, u32 a_FieldId, u32 a_Size = 256)
{
    std::vector<char> l_Buffer(a_Size + 1, '#');
    tStatus l_Status;
    u32 l_Size = a_Size;
    a_rProvider.ReadField(a_FieldId, 0, l_Buffer.data(), &l_Size, l_Status);
    const bool l_Terminated = std::find(l_Buffer.begin(), l_Buffer.end() - 1, '\0') != l_Buffer.end() - 1;
    return {l_Status.Code(), l_Terminated ? std::string(l_Buffer.data()) : std::string(), l_Size};
}

} // namespace

TEST(SmBiosProvider, ReadsStringsOfTheSystemInformationAndTheVersion)
{
    cTableProvider l_Provider(TypicalTable());
    const tRead l_Manufacturer = Read(l_Provider, kSmBiosFieldSystemManufacturer);
    EXPECT_EQ(0, l_Manufacturer.m_Code);
    EXPECT_EQ("Northwind Computers", l_Manufacturer.m_Text);
    EXPECT_EQ(256u, l_Manufacturer.m_Size); // left as given
    EXPECT_EQ("Model 7 Rack PC", Read(l_Provider, kSmBiosFieldSystemProductName).m_Text);
    EXPECT_EQ("Firmware Works", Read(l_Provider, MakeSmBiosFieldId(kSmBiosKindString, kTypeBios, 4)).m_Text);
    const tRead l_Version = Read(l_Provider, kSmBiosFieldVersion);
    EXPECT_EQ(0, l_Version.m_Code);
    EXPECT_EQ("3.4", l_Version.m_Text);
    // The table is loaded once and kept.
    EXPECT_EQ(1, l_Provider.m_Loads);
}

TEST(SmBiosProvider, SizeProtocol)
{
    cTableProvider l_Provider(TypicalTable());
    const u32 l_Needed = sizeof("Model 7 Rack PC");

    tStatus l_Status;
    u32 l_Size = 0;
    l_Provider.ReadField(kSmBiosFieldSystemProductName, 0, nullptr, &l_Size, l_Status);
    EXPECT_EQ(kSmBiosStatusBufferTooSmall, l_Status.Code());
    EXPECT_EQ(l_Needed, l_Size);

    const tRead l_Short = Read(l_Provider, kSmBiosFieldSystemProductName, l_Needed - 1);
    EXPECT_EQ(kSmBiosStatusBufferTooSmall, l_Short.m_Code);
    EXPECT_EQ(l_Needed, l_Short.m_Size);

    const tRead l_Exact = Read(l_Provider, kSmBiosFieldSystemProductName, l_Needed);
    EXPECT_EQ(0, l_Exact.m_Code);
    EXPECT_EQ("Model 7 Rack PC", l_Exact.m_Text);

    // A size that is large enough with no buffer to write to, and no size at all.
    tStatus l_NoBuffer;
    l_Size = 64;
    l_Provider.ReadField(kSmBiosFieldSystemProductName, 0, nullptr, &l_Size, l_NoBuffer);
    EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_NoBuffer.Code());
    tStatus l_NoSize;
    l_Provider.ReadField(kSmBiosFieldSystemProductName, 0, nullptr, nullptr, l_NoSize);
    EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_NoSize.Code());
}

TEST(SmBiosProvider, StringNumberZeroIsAnEmptyTextAndAWarning)
{
    cTableProvider l_Provider(Table({SystemInformation(0, 1, {"Model 7"}), Structure(kTypeEndOfTable, {}, {})}));
    const tRead l_Read = Read(l_Provider, kSmBiosFieldSystemManufacturer);
    EXPECT_EQ(kSmBiosStatusNoString, l_Read.m_Code);
    EXPECT_EQ("", l_Read.m_Text);

    // The warning does not replace an error, and an error held stops the read before the table is loaded.
    cTableProvider l_Unloaded(l_Provider.m_Table);
    tStatus l_Status;
    nQXKRELS100::Fail(l_Status, -7);
    u32 l_Size = 16;
    char l_Buffer[16] = "untouched";
    l_Unloaded.ReadField(kSmBiosFieldSystemManufacturer, 0, l_Buffer, &l_Size, l_Status);
    EXPECT_EQ(-7, l_Status.Code());
    EXPECT_STREQ("untouched", l_Buffer);
    EXPECT_EQ(0, l_Unloaded.m_Loads);
}

TEST(SmBiosProvider, StringLengthLimit)
{
    const std::string l_Longest(kSmBiosMaxStringLength, 'p');
    cTableProvider l_Fits(Table({SystemInformation(1, 2, {"Maker", l_Longest})}));
    EXPECT_EQ(l_Longest, Read(l_Fits, kSmBiosFieldSystemProductName).m_Text);

    cTableProvider l_TooLong(Table({SystemInformation(1, 2, {"Maker", l_Longest + "p"})}));
    EXPECT_EQ(kSmBiosStatusMalformedTable, Read(l_TooLong, kSmBiosFieldSystemProductName).m_Code);
    // Only the string asked for is limited.
    EXPECT_EQ("Maker", Read(l_TooLong, kSmBiosFieldSystemManufacturer).m_Text);
}

TEST(SmBiosProvider, FieldsThatCannotBeRead)
{
    cTableProvider l_Provider(Table({SystemInformation(1, 4, {"Maker", "Model"}), Structure(kTypeEndOfTable, {}, {})}));
    struct tCase
    {
        u32 m_FieldId;
        i32 m_Code;
    };
    const tCase l_Cases[] = {
        {MakeSmBiosFieldId(kSmBiosKindString, 2, 4), kSmBiosStatusFieldNotFound},    // no such structure
        {MakeSmBiosFieldId(kSmBiosKindString, 1, 0x1B), kSmBiosStatusFieldNotFound}, // past the area
        {MakeSmBiosFieldId(kSmBiosKindByte, 1, 4), kSmBiosStatusFieldNotFound},      // numbers are not read
        {MakeSmBiosFieldId(kSmBiosKindQword, 1, 8), kSmBiosStatusFieldNotFound},     // numbers are not read
        {MakeSmBiosFieldId(kSmBiosKindSpecial, 0, 2), kSmBiosStatusFieldNotFound},   // unknown special id
        {kSmBiosFieldSystemProductName, kSmBiosStatusMalformedTable},                // string 4 of 2
    };
    for (const tCase& l_Case : l_Cases)
        EXPECT_EQ(l_Case.m_Code, Read(l_Provider, l_Case.m_FieldId).m_Code) << std::hex << l_Case.m_FieldId;
}

TEST(SmBiosProvider, CheckFieldAcceptsNumbersInsideTheArea)
{
    cTableProvider l_Provider(TypicalTable());
    tStatus l_Load;
    l_Provider.LoadTable(l_Load);
    const u8* l_pStructure = nullptr;
    tStatus l_Status;
    l_Provider.FindStructure(kSmBiosTypeSystemInformation, &l_pStructure, l_Status);
    ASSERT_EQ(0, l_Status.Code());
    ASSERT_EQ(kSmBiosTypeSystemInformation, l_pStructure[0]);

    struct tCase
    {
        u32 m_FieldId;
        i32 m_Code;
    };
    const tCase l_Cases[] = {
        {MakeSmBiosFieldId(kSmBiosKindByte, 1, 0x1A), 0},
        {MakeSmBiosFieldId(kSmBiosKindWord, 1, 0x19), 0},
        {MakeSmBiosFieldId(kSmBiosKindWord, 1, 0x1A), kSmBiosStatusFieldNotFound},
        {MakeSmBiosFieldId(kSmBiosKindDword, 1, 0x17), 0},
        {MakeSmBiosFieldId(kSmBiosKindQword, 1, 0x13), 0},
        {MakeSmBiosFieldId(kSmBiosKindQword, 1, 0x14), kSmBiosStatusFieldNotFound},
        {MakeSmBiosFieldId(5, 1, 4), kSmBiosStatusMalformedTable}, // a kind without a size
    };
    for (const tCase& l_Case : l_Cases)
    {
        tStatus l_Check;
        l_Provider.CheckField(l_pStructure, l_Case.m_FieldId, l_Check);
        EXPECT_EQ(l_Case.m_Code, l_Check.Code()) << std::hex << l_Case.m_FieldId;
    }
    // A structure pointer outside the table.
    tStatus l_Outside;
    const u8 l_Elsewhere[8] = {1, 8};
    l_Provider.CheckField(l_Elsewhere, kSmBiosFieldSystemManufacturer, l_Outside);
    EXPECT_EQ(kSmBiosStatusMalformedTable, l_Outside.Code());
}

// A table cut off anywhere gives an error or the intact text, never a read past its end.
TEST(SmBiosProvider, TruncatedTables)
{
    const tBytes l_Full = Table({Structure(kTypeBios, tBytes(0x14, 0x01), {"Firmware Works", "1.07"}),
                                 SystemInformation(1, 2, {"Northwind Computers", "Model 7 Rack PC"})});
    for (size_t l_Length = 0; l_Length < l_Full.size(); ++l_Length)
    {
        cTableProvider l_Provider(tBytes(l_Full.begin(), l_Full.begin() + l_Length));
        const tRead l_Read = Read(l_Provider, kSmBiosFieldSystemProductName);
        if (l_Read.m_Code == 0)
            EXPECT_EQ("Model 7 Rack PC", l_Read.m_Text) << l_Length;
        else
            EXPECT_TRUE(l_Read.m_Code == kSmBiosStatusMalformedTable || l_Read.m_Code == kSmBiosStatusFieldNotFound)
                << l_Length << ": " << l_Read.m_Code;
    }
    // The product name is intact once its NUL is inside the table, even without the NUL that closes the set.
    cTableProvider l_WithoutNul(tBytes(l_Full.begin(), l_Full.end() - 2));
    EXPECT_EQ(kSmBiosStatusMalformedTable, Read(l_WithoutNul, kSmBiosFieldSystemProductName).m_Code);
    cTableProvider l_WithNul(tBytes(l_Full.begin(), l_Full.end() - 1));
    EXPECT_EQ("Model 7 Rack PC", Read(l_WithNul, kSmBiosFieldSystemProductName).m_Text);
    // A header cut after its type byte, while looking for a structure further on.
    tBytes l_CutHeader = Structure(kTypeBios, tBytes(0x14, 0x01), {"Firmware Works"});
    l_CutHeader.push_back(kTypeEndOfTable);
    cTableProvider l_Cut(l_CutHeader);
    EXPECT_EQ(kSmBiosStatusMalformedTable, Read(l_Cut, kSmBiosFieldSystemManufacturer).m_Code);
}

TEST(SmBiosProvider, TableWithoutSystemInformation)
{
    cTableProvider l_Provider(
        Table({Structure(kTypeBios, tBytes(0x14, 0x01), {"Firmware Works"}), Structure(kTypeEndOfTable, {}, {})}));
    EXPECT_EQ(kSmBiosStatusFieldNotFound, Read(l_Provider, kSmBiosFieldSystemManufacturer).m_Code);
    cTableProvider l_Empty(tBytes{});
    EXPECT_EQ(kSmBiosStatusFieldNotFound, Read(l_Empty, kSmBiosFieldSystemManufacturer).m_Code);
    EXPECT_TRUE(l_Empty.IsLoaded());
}

TEST(SmBiosProvider, FailedLoadIsTriedAgainAndLongTablesAreRefused)
{
    cTableProvider l_Provider(TypicalTable());
    l_Provider.m_LoadFailure = kSmBiosStatusConnectFailed;
    EXPECT_EQ(kSmBiosStatusConnectFailed, Read(l_Provider, kSmBiosFieldSystemManufacturer).m_Code);
    EXPECT_FALSE(l_Provider.IsLoaded());
    l_Provider.m_LoadFailure = 0;
    EXPECT_EQ("Northwind Computers", Read(l_Provider, kSmBiosFieldSystemManufacturer).m_Text);
    EXPECT_EQ(2, l_Provider.m_Loads);

    cTableProvider l_TooLong(tBytes(kSmBiosMaxTableLength + 1, 0));
    EXPECT_EQ(kSmBiosStatusMalformedTable, Read(l_TooLong, kSmBiosFieldSystemManufacturer).m_Code);
    EXPECT_FALSE(l_TooLong.IsLoaded());
    EXPECT_EQ(kSmBiosStatusMalformedTable, Read(l_TooLong, kSmBiosFieldSystemManufacturer).m_Code);
    EXPECT_EQ(2, l_TooLong.m_Loads);

    tBytes l_Longest = TypicalTable();
    l_Longest.resize(kSmBiosMaxTableLength, 0);
    cTableProvider l_Fits(l_Longest);
    EXPECT_EQ("Northwind Computers", Read(l_Fits, kSmBiosFieldSystemManufacturer).m_Text);
}
