// The library's status codes under the names its code uses. The values are those of the public header.
#pragma once

#include "kavri.h"
#include "qxkrel/types.h"

namespace nKavri_3_0
{

inline constexpr i32 kStatusCallbackFailed = KAVRI_ERROR_CALLBACK_FAILED;
// The state manager also gives this, -313031, when its managers or the PCI bridge wrapper are
// absent, not just for a failed lookup.
inline constexpr i32 kStatusItemNotFound = KAVRI_ERROR_ITEM_NOT_FOUND;
inline constexpr i32 kStatusBufferTooSmall = KAVRI_ERROR_BUFFER_TOO_SMALL;
inline constexpr i32 kStatusNoCommonLinkType = KAVRI_ERROR_NO_COMMON_LINK_TYPE;
inline constexpr i32 kStatusNotInitialized = KAVRI_ERROR_NOT_INITIALIZED;
inline constexpr i32 kStatusBadSystemFileValue = KAVRI_ERROR_BAD_SYSTEM_FILE_VALUE;
inline constexpr i32 kStatusNoBatchUpdate = KAVRI_ERROR_NO_BATCH_UPDATE;
inline constexpr i32 kStatusAttributeNotSupported = KAVRI_ERROR_ATTRIBUTE_NOT_SUPPORTED;
// Given for a null output pointer, before any manager is searched.
inline constexpr i32 kStatusInvalidArgument = KAVRI_ERROR_INVALID_ARGUMENT;
inline constexpr i32 kStatusNotificationHandlerNotFound = KAVRI_ERROR_HANDLER_NOT_FOUND;
// DeleteComponent depends on this code, -313040: it goes on from chassis to controllers only past
// it, and any other error ends the deletion.
inline constexpr i32 kStatusComponentNotFound = KAVRI_ERROR_COMPONENT_NOT_FOUND;
inline constexpr i32 kStatusNotificationSessionNotFound = KAVRI_ERROR_NOTIFICATION_SESSION;
inline constexpr i32 kStatusDuplicateId = KAVRI_ERROR_DUPLICATE_ID;
inline constexpr i32 kStatusRoutingNotSupported = KAVRI_ERROR_ROUTING_NOT_SUPPORTED;
inline constexpr i32 kStatusAlreadyExists = KAVRI_ERROR_ALREADY_EXISTS;
inline constexpr i32 kStatusChassisNumberInUse = KAVRI_ERROR_CHASSIS_NUMBER_IN_USE;
inline constexpr i32 kStatusLineReserved = KAVRI_ERROR_LINE_RESERVED;
inline constexpr i32 kStatusBadIdentIniValue = KAVRI_ERROR_BAD_IDENT_FILE_VALUE;
// Covers opening the lock file and taking its first level, -313048; failing to create the file
// gives -52003 instead.
inline constexpr i32 kStatusFileLockFailed = KAVRI_ERROR_FILE_LOCK_FAILED;
// Deleting a known peripheral gives this, -313049; an unknown handle keeps the lookup's -313040.
inline constexpr i32 kStatusOperationNotSupported = KAVRI_ERROR_OPERATION_NOT_SUPPORTED;
inline constexpr i32 kStatusEmbeddedControllerExists = KAVRI_ERROR_EMBEDDED_CONTROLLER;
inline constexpr i32 kStatusRemoteControllerModel = KAVRI_ERROR_REMOTE_CONTROLLER_MODEL;
// Taken from a warning constant, unlike the error constants above.
inline constexpr i32 kStatusPeripheralMissing = KAVRI_WARNING_PERIPHERAL_MISSING;

} // namespace nKavri_3_0
