// Names and columns as the public interface offers them.
#include "quorvex/quorvex.h"
#include "table/record.h"
#include "table/text_writer.h"

namespace quorvex {

const char* column_name(int column) {
  return table::column_name(column);
}

int compare_names(const char* a, const char* b) {
  return table::compare_names(a, b);
}

std::uint64_t name_key(const char* name_field) {
  return table::name_key(name_field);
}

int name_hash(const char* name_field) {
  return table::name_hash(name_field);
}

}  // namespace quorvex
