#include "library_attach.h"

#include "shared_state.h"

#include <cstring>

namespace nKavriSimulator
{
namespace
{

// Clears the export's address: the loader's lookup by name then answers that there is no such entry.
void HideExport(HMODULE a_Module, const char* a_ExportName)
{
    auto* l_pBase = reinterpret_cast<BYTE*>(a_Module);
    const auto* l_pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(l_pBase);
    const auto* l_pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(l_pBase + l_pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& l_rDirectory = l_pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (l_rDirectory.VirtualAddress == 0) return;
    const auto* l_pExports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(l_pBase + l_rDirectory.VirtualAddress);
    const auto* l_pNames = reinterpret_cast<const DWORD*>(l_pBase + l_pExports->AddressOfNames);
    const auto* l_pOrdinals = reinterpret_cast<const WORD*>(l_pBase + l_pExports->AddressOfNameOrdinals);
    auto* l_pFunctions = reinterpret_cast<DWORD*>(l_pBase + l_pExports->AddressOfFunctions);
    for (DWORD l_Index = 0; l_Index < l_pExports->NumberOfNames; ++l_Index)
    {
        if (std::strcmp(reinterpret_cast<const char*>(l_pBase + l_pNames[l_Index]), a_ExportName) != 0) continue;
        DWORD* l_pAddress = &l_pFunctions[l_pOrdinals[l_Index]];
        DWORD l_Protection = 0;
        if (!VirtualProtect(l_pAddress, sizeof(DWORD), PAGE_READWRITE, &l_Protection)) return;
        *l_pAddress = 0;
        VirtualProtect(l_pAddress, sizeof(DWORD), l_Protection, &l_Protection);
        return;
    }
}

} // namespace

bool AttachLibrary(tLibrary a_Library, HMODULE a_Module)
{
    const tSharedState* l_pState = cSharedState::Get();
    if (!l_pState) return true;
    if ((l_pState->m_LibraryAbsent >> static_cast<u32>(a_Library)) & 1u) return false;
    for (u32 l_Index = 0; l_Index < kEntryPointCount; ++l_Index)
    {
        const tEntryPointInfo& l_rInfo = EntryPointInfo(static_cast<tEntryPoint>(l_Index));
        if (l_rInfo.m_Library == a_Library && l_pState->m_EntryPointAbsent.Has(l_rInfo.m_Id))
            HideExport(a_Module, l_rInfo.m_ExportName);
    }
    return true;
}

} // namespace nKavriSimulator
