/*
 * Turns webrtcbin's statistics, a GstStructure whose fields are themselves structures, into a flat
 * JSON array with one object per inner structure. Field names pass through camel_case and values
 * through value_json, then label_candidates_by_pair corrects the candidate types.
 */
#include "calls/rtc/stats_report.hpp"

#include <gst/webrtc/webrtc.h>

#include <string>

#include "calls/rtc/stats_candidates.hpp"

namespace ruvovi::rtc {
namespace {

// Drops each dash and raises a lower-case letter right after it, so "local-candidate-id" becomes
// "localCandidateId"; a digit after a dash stays as it is.
std::string camel_case(std::string_view dashed) {
  std::string out;
  bool upper = false;
  for (char c : dashed) {
    if (c == '-') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    upper = false;
  }
  return out;
}

nlohmann::json value_json(const GValue* value) {
  const GType type = G_VALUE_TYPE(value);
  if (type == G_TYPE_STRING) {
    const char* text = g_value_get_string(value);
    return text ? nlohmann::json(text) : nlohmann::json();
  }
  if (type == G_TYPE_BOOLEAN) return static_cast<bool>(g_value_get_boolean(value));
  if (type == G_TYPE_INT) return g_value_get_int(value);
  if (type == G_TYPE_UINT) return g_value_get_uint(value);
  if (type == G_TYPE_INT64) return g_value_get_int64(value);
  if (type == G_TYPE_UINT64) return g_value_get_uint64(value);
  if (type == G_TYPE_DOUBLE) return g_value_get_double(value);
  if (G_TYPE_IS_ENUM(type)) {
    // The reference keeps the enum class loaded while the nick is read; the JSON value copies the
    // text before the reference goes.
    GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
    const GEnumValue* named = g_enum_get_value(klass, g_value_get_enum(value));
    nlohmann::json text = named ? nlohmann::json(named->value_nick) : nlohmann::json();
    g_type_class_unref(klass);
    return text;
  }
  // Null stands for a type not handled above, and stats_report leaves such a field out.
  return nullptr;
}

}  // namespace

nlohmann::json stats_report(const GstStructure* stats) {
  nlohmann::json report = nlohmann::json::array();
  if (!stats) return report;
  const int count = gst_structure_n_fields(stats);
  for (int i = 0; i < count; ++i) {
    const GValue* entry = gst_structure_get_value(stats, gst_structure_nth_field_name(stats, i));
    if (!GST_VALUE_HOLDS_STRUCTURE(entry)) continue;
    const GstStructure* object = gst_value_get_structure(entry);
    nlohmann::json out = nlohmann::json::object();
    const int fields = gst_structure_n_fields(object);
    for (int f = 0; f < fields; ++f) {
      const char* name = gst_structure_nth_field_name(object, f);
      nlohmann::json value = value_json(gst_structure_get_value(object, name));
      if (!value.is_null()) out[camel_case(name)] = std::move(value);
    }
    report.push_back(std::move(out));
  }
  // This has to follow the conversion, since it looks up the camelCase keys.
  label_candidates_by_pair(report);
  return report;
}

}  // namespace ruvovi::rtc
