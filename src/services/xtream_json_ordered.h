#pragma once

// The simdjson document tree as nlohmann::ordered_json and as record texts.

#include "xtream_json.h"

#include <simdjson.h>

namespace xtream::detail {

// The element as ordered JSON: member order kept, a repeated key keeps its
// first position and its last value.
Json toOrdered(simdjson::dom::element e);

JsonKind kindOf(simdjson::dom::element e);

// The text a record reads from the element (null: none).
OptText elementText(simdjson::dom::element e);

} // namespace xtream::detail
