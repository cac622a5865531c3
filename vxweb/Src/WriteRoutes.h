// The route tables of the PUT, PATCH and DELETE resources, and the handlers that other handlers
// call. The POST operations of the drives have their own headers.
//
// Logical drive: the same resource word answers each method with its step of a background
// operation (PUT pauses, PATCH resumes, DELETE cancels or stops); DELETE of the drive itself
// deletes it, refused while a drive outside any array rebuilds, checks, initialises or migrates;
// PUT of any other word sets the property of that name from the body's "value".
#pragma once

#include "RouterFunction.h"

namespace VXWEB {

RouterFunction& ldPutRoutes();
RouterFunction& ldPatchRoutes();
RouterFunction& ldDeleteRoutes();

HandlerResult PUT_handle_excute_logical_drive_operation(const web::http::http_request& request);
HandlerResult PUT_handle_logical_drive_field(const web::http::http_request& request);
HandlerResult PATCH_handle_excute_logical_drive_operation(const web::http::http_request& request);
HandlerResult DEL_handle_excute_logical_drive_operation(const web::http::http_request& request);
HandlerResult DEL_handle_local_ld(const web::http::http_request& request);
HandlerResult DEL_handle_ld_from_host(const web::http::http_request& request);
HandlerResult DEL_handle_ld(int hostId, int adapterNumber, int ldNumber);
HandlerResult DEL_handle_ld_preservedCache(const web::http::http_request& request);

// Arrays: POST heals an array with the drives the body lists ("/adapters/{aid}/arrays/{id}/
// healArray", or the Redfish action of one of its logical drives); PUT sets one of its settings
// from the body's "value", a string.
// Adapters: DELETE clears, deletes, silences, cancels or discards; PUT sets one property from the
// body's "value" or changes the disk-security key.
RouterFunction& adapterDeleteRoutes();
RouterFunction& adapterPutRoutes();

HandlerResult DEL_handle_execute_adapter_operation(const web::http::http_request& request);
HandlerResult DEL_handle_foreign_configuration(const web::http::http_request& request);
HandlerResult DEL_handle_preservedCache(const web::http::http_request& request);
HandlerResult PUT_handle_adapter_field(const web::http::http_request& request);
HandlerResult PUT_handle_diskSecurity(const web::http::http_request& request);

RouterFunction& arrayPostRoutes();
RouterFunction& arrayPutRoutes();

// The writes whose last word names no property or operation of an existing drive, adapter, task,
// host, the manager or the system (UnknownWords.cpp): answered 400 as the objects' settings and
// operations answer such a word, after every table of their method.
RouterFunction& unknownWordPutRoutes();
RouterFunction& unknownWordPostRoutes();
RouterFunction& unknownWordPatchRoutes();
RouterFunction& unknownWordDeleteRoutes();

HandlerResult POST_handle_execute_array_operation_param(const web::http::http_request& request);
HandlerResult PUT_handle_array_field(const web::http::http_request& request);

} // namespace VXWEB
