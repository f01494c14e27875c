#include "app/app_context.hpp"

namespace quenzar {

namespace {

constexpr Identity kIdentity{
    .product_name = "Quenzar",
    .version = QUENZAR_VERSION,
    .identifier = kAppIdentifier,
    .package_name = "quenzar-dashboard",
    .description = "Una dashboard desktop personalizzabile",
};

constexpr WindowSettings kMainWindow{
    .label = "main",
    .url = "index.html",
    .title = "Quenzar",
    .width = 1100,
    .height = 760,
    .min_width = 760,
    .min_height = 540,
    .center = true,
    .resizable = true,
    .decorations = true,
};

// Only the page's own scripts may run, so markup injected by a bug can never reach the
// native commands; inline styles and data-URL pictures (tile icons, backgrounds) stay allowed.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'self'; object-src 'none'; frame-src 'none'; base-uri 'none'; "
    "form-action 'none'";

}  // namespace

AppContext build_app_context() {
    return AppContext{
        .identity = kIdentity,
        .window = kMainWindow,
        .content_security_policy = kContentSecurityPolicy,
        .assets = &assets::embedded_assets(),
    };
}

}  // namespace quenzar
