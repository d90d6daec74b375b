#include "model.hpp"

namespace ostrel {

namespace {

OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

}  // namespace

std::string_view to_text(ModelPullState state) {
  switch (state) {
    case ModelPullState::preparing:
      return "preparing";
    case ModelPullState::downloading:
      return "downloading";
    case ModelPullState::installing:
      return "installing";
    case ModelPullState::installed:
      return "installed";
    case ModelPullState::failed:
      return "failed";
  }
  return {};
}

bool model_pull_busy(ModelPullState state) {
  switch (state) {
    case ModelPullState::preparing:
    case ModelPullState::downloading:
    case ModelPullState::installing:
      return true;
    case ModelPullState::installed:
    case ModelPullState::failed:
      return false;
  }
  return false;
}

OrderedJson to_json(const DesktopCommandStatus& status) {
  OrderedJson json = OrderedJson::object();
  json["path"] = optional_text(status.path);
  json["available"] = status.available;
  json["version"] = optional_text(status.version);
  json["error"] = optional_text(status.error);
  return json;
}

OrderedJson to_json(const DesktopStatus& status) {
  OrderedJson json = OrderedJson::object();
  json["app_version"] = status.app_version;
  json["platform"] = status.platform;
  json["architecture"] = status.architecture;
  json["config_path"] = status.config_path;
  json["workspace"] = status.workspace;
  json["onboarding_complete"] = status.onboarding_complete;
  json["vorn_run"] = to_json(status.vorn_run);
  json["workflow_tools"] = to_json(status.workflow_tools);
  return json;
}

}  // namespace ostrel
