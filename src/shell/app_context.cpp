#include "shell/app_context.hpp"

#include <fmt/core.h>

#include "shell/ui_assets.hpp"

namespace ostrel::shell {

std::string content_security_policy(std::string_view script_hash) {
  // Only the scheme forms: on this platform a "http://<name>.localhost" form would name a real
  // loopback address, which the page must never reach. media-src admits blob: and data: so
  // previews of run outputs (fetched over IPC as bytes) can play.
  const std::string self_sources = fmt::format("'self' {}: {}:", page_scheme, asset_scheme);
  return fmt::format(
      "default-src {0}; connect-src {1}:; img-src 'self' {2}: blob: data:; "
      "media-src 'self' {2}: blob: data:; style-src 'self' 'unsafe-inline'; "
      "font-src 'self' data:; script-src {0} {3}",
      self_sources, ipc_scheme, asset_scheme, script_hash);
}

Result<AppContext> build_app_context() {
  AppContext context;
  context.product_name = "Vorn Graph Ostrel";
  context.version = OSTREL_APP_VERSION;
  context.identifier = OSTREL_APP_IDENTIFIER;
  context.description = "Native desktop host for Vorn Graph Ostrel";
  context.window.title = context.product_name;

  const auto* index = ui::find_embedded_file("/index.html");
  if (!index) return fail("the embedded UI has no /index.html");
  if (auto page = ui::decompress(*index); !page) return fail(page.error());
  auto hash = ui::index_script_hash();
  if (!hash.starts_with("'sha256-") || hash.size() != 8 + 44 + 1) {
    return fail("the embedded UI has no script hash");
  }
  context.content_security_policy = content_security_policy(hash);
  return context;
}

}  // namespace ostrel::shell
