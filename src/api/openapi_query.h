// The query parameters of a table's list operation in the OpenAPI document (record_query.h):
// an equality filter per column, the operator filters as one free-form object whose members the
// Swagger page sends as parameters of their own, and the controls.
// Thread-safety: reads the table's columns; the caller holds the engine lock.
#pragma once

#include "core/value.h"
#include "excel/table.h"

namespace gridmill::api {

List recordQueryParameters(const excel::Table& table);

}  // namespace gridmill::api
