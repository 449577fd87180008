// The JSON form of an executor result, written straight from the table's records (record_json.h)
// without building a map per record: members in ascending byte order of their names, compact,
// HTML-safe, each column's name escaped once per reply rather than once per record. Every result
// can be encoded: a float JSON cannot hold comes out as the string "NaN", "+Inf" or "-Inf", as in
// the bodies of the record endpoints.
// Thread-safety: reads the table's records; the caller holds the engine's lock.
#pragma once

#include <string>

#include "api/sql_exec.h"

namespace gridmill::api {

// The JSON text of the result, without a final line feed.
std::string encodeResult(const SQLResult& result);

}  // namespace gridmill::api
