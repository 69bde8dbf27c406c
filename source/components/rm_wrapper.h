// The model's read-only view of the system description files "pxisys.ini" and "pxiesys.ini".
#pragma once

#include "qxkrel/status.h"

#include <list>
#include <string>
#include <vector>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

class cPxiComponentKey;

// Every operation with a status does nothing when the status already holds an error. Keys appended by
// GetKeys and FindPeripheralKeys belong to the caller.
class iPxiRmWrapper
{
public:
    virtual ~iPxiRmWrapper() = default;

    // Builds the two paths, then regenerates the files with an empty change mask.
    virtual void Initialize(tStatus& a_rStatus) = 0;
    virtual void Close() = 0;
    // Starts the PXI services change thread; returns after its first refresh.
    virtual void StartMonitoring(tStatus& a_rStatus) = 0;
    virtual void StopMonitoring() = 0;
    virtual void GetKeys(u8 a_KindMask, std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus) = 0;
    virtual void GetStringAttribute(const cPxiComponentKey& a_rKey, u32 a_Attribute, std::string& a_rValue,
                                    tStatus& a_rStatus) = 0;
    virtual void GetU32Attribute(const cPxiComponentKey& a_rKey, u32 a_Attribute, u32* a_pValue,
                                 tStatus& a_rStatus) = 0;
    virtual void GetPciBusNumbers(const cPxiComponentKey& a_rKey, std::list<u8>& a_rBuses, tStatus& a_rStatus) = 0;
    virtual void FindPeripheralKeys(const char* a_Vendor, const char* a_Model, std::vector<cPxiComponentKey*>& a_rKeys,
                                    tStatus& a_rStatus) = 0;
    virtual void FindSlotByPciAddress(u8 a_Bus, u8 a_Device, u32* a_pChassisNumber, u8* a_pSlotNumber,
                                      tStatus& a_rStatus) = 0;
    virtual void GetFileTimes(u64* a_pPxisysTime, u64* a_pPxiesysTime) = 0;
    virtual void Reload(tStatus& a_rStatus) = 0;
    virtual bool HasKey(const cPxiComponentKey& a_rKey, tStatus& a_rStatus) = 0;
    // Regenerates the two files as the change mask requires.
    virtual void InitPxiServices(const u32* a_pChangeMask, tStatus& a_rStatus) = 0;
};

// Set when the library is built, cleared when it is torn down.
extern iPxiRmWrapper* g_pRmWrapper;

} // namespace nKavri_3_0
