// The SMBIOS table walker on any table. The first byte picks a structure type and a string field to ask
// for, the rest is the raw table. Whatever the table, the walker stays inside it and each answer keeps the
// size protocol.
#include "fuzz_support.h"

#include "smbios/smbios_provider.h"

using namespace nKavriFuzz;
using namespace nQXSMBIOS_1_1;

namespace
{

constexpr u32 kFieldBytes = 2; // the type and the offset of the field asked for
constexpr u32 kBufferSize = kSmBiosMaxStringLength + 1;

// A provider whose table is the fuzzer's input.
class cFuzzProvider final : public cQxSmBiosProvider
{
public:
    cFuzzProvider(const uint8_t* a_pTable, size_t a_Length) : m_pTable(a_pTable), m_Length(a_Length) {}

    void LoadTable(tStatus& a_rStatus) override
    {
        SetTable(m_pTable, u32(m_Length), a_rStatus);
        SetVersion(3, 4);
    }

private:
    const uint8_t* m_pTable;
    size_t m_Length;
};

// Reads a field as a caller does: the size first, then the text into a buffer of that size.
void ReadBothWays(cQxSmBiosProvider& a_rProvider, u32 a_FieldId)
{
    u32 l_Size = 0;
    tStatus l_Status;
    a_rProvider.ReadField(a_FieldId, 0, nullptr, &l_Size, l_Status);
    if (l_Status.Code() != kSmBiosStatusBufferTooSmall) return;
    Require(l_Size >= 1 && l_Size <= kBufferSize, "the size asked for holds a string of the table and its NUL");

    char l_Buffer[kBufferSize];
    u32 l_Given = l_Size;
    tStatus l_Second;
    a_rProvider.ReadField(a_FieldId, 0, l_Buffer, &l_Given, l_Second);
    Require(l_Second.IsSuccess() && l_Given == l_Size, "a field reads into a buffer of the size asked for");
    Require(std::strlen(l_Buffer) + 1 == l_Size, "the text read has the length asked for");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pData, size_t a_Size)
{
    if (a_Size < kFieldBytes || a_Size - kFieldBytes > kSmBiosMaxTableLength) return 0;
    const u8 l_Type = a_pData[0];
    const u8 l_Offset = a_pData[1];
    // A copy of exactly the table's bytes, so that a read past its end is caught.
    cFuzzProvider l_Provider(a_pData + kFieldBytes, a_Size - kFieldBytes);

    ReadBothWays(l_Provider, MakeSmBiosFieldId(kSmBiosKindString, l_Type, l_Offset));
    ReadBothWays(l_Provider, kSmBiosFieldSystemManufacturer);
    ReadBothWays(l_Provider, kSmBiosFieldSystemProductName);
    ReadBothWays(l_Provider, kSmBiosFieldVersion);

    for (u32 l_Kind : {kSmBiosKindByte, kSmBiosKindWord, kSmBiosKindDword, kSmBiosKindQword, kSmBiosKindSpecial})
    {
        tStatus l_Status;
        const u8* l_pStructure = nullptr;
        l_Provider.FindStructure(l_Type, &l_pStructure, l_Status);
        l_Provider.CheckField(l_pStructure, MakeSmBiosFieldId(l_Kind, l_Type, l_Offset), l_Status);
    }
    return 0;
}
