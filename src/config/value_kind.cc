/*
 * Maps a parsed TOML node's type to the kind name used in configuration messages, folding the
 * date, time and date-time types into one name.
 */
#include "config/value_kind.h"

namespace bv {

std::string_view value_kind_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: return "datetime";
    case toml::node_type::array: return "array";
    case toml::node_type::table:
    // A table, and a node of type none, fall out of the switch to the "table" name below.
    case toml::node_type::none: break;
  }
  return "table";
}

}  // namespace bv
