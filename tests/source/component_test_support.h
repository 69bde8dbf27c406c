// Short ways for the component tests to read attributes through the size protocol; the slot path texts
// come with them.
#pragma once

#include "components/component.h"
#include "slot_path_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace nKavriTest
{

using namespace nKavri_3_0;
using nQXKRELS100::tStatus;

inline constexpr i32 kOk = 0;

// A number or a text attribute of a component; the read must end with a_ExpectedCode.
inline u32 ReadU32(iComponent& a_rComponent, u32 a_Id, i32 a_ExpectedCode = kOk)
{
    u32 l_Value = 0xDEADBEEF;
    u32 l_Size = sizeof(l_Value);
    tStatus l_Status;
    a_rComponent.GetAttribute(a_Id, &l_Value, &l_Size, l_Status);
    EXPECT_EQ(a_ExpectedCode, l_Status.Code()) << "attribute " << a_Id;
    return l_Value;
}

inline std::string ReadText(iComponent& a_rComponent, u32 a_Id, i32 a_ExpectedCode = kOk)
{
    char l_Text[256] = {};
    u32 l_Size = sizeof(l_Text);
    tStatus l_Status;
    a_rComponent.GetAttribute(a_Id, l_Text, &l_Size, l_Status);
    EXPECT_EQ(a_ExpectedCode, l_Status.Code()) << "attribute " << a_Id;
    return l_Text;
}

} // namespace nKavriTest
