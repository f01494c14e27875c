/*
 * Checks how a request path becomes an answer. serve decodes the path, looks for a matching entry
 * in the table and falls back to /index.html when there is none; the content type comes from the
 * bytes or from an extension. The parameterised cases run whole requests against one shared table,
 * and the plain tests after them check decoding, typing and tables without a page document on
 * their own.
 */
#include "assets/serve.hpp"

#include <gtest/gtest.h>

#include "assets/table_builder.hpp"

namespace quenzar::assets {
namespace {

// The eight-byte PNG signature and some filler: enough to be recognised by signature, though not
// an image that decodes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\x01');

// The Cyrillic-named icon has extra bytes after kPng, so that serving Plex.png in its place would
// show in the comparison of bytes. /docs.html and /guide/index.html give the two ways in which a
// path without an extension can find its page.
BuiltTable sample_table() {
    return build_table({
        {"/index.html", "<!doctype html><title>Quenzar</title>"},
        {"/assets/index-abc.js", "console.log('page')"},
        {"/assets/index-abc.css", "body{}"},
        {"/service-icons/services.json", "{\"services\":[]}"},
        {"/service-icons/Plex.png", kPng},
        {"/service-icons/immich.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
        {"/service-icons/Romp\xD0\xAF.png", kPng + "rompr"},
        {"/docs.html", "<p>docs</p>"},
        {"/guide/index.html", "<p>guide</p>"},
        {"/notes.txt", "plain words"},
        {"/fonts/dm-sans.woff2", std::string("wOF2") + std::string(20, '\0')},
    });
}

// The request is written as it arrives, still percent-encoded, while the key is the decoded name
// of the entry that has to answer. They differ wherever a variant or the page document answers.
struct ServeCase {
    const char* request;
    const char* key;
    const char* content_type;
};

class ServeTest : public ::testing::TestWithParam<ServeCase> {
protected:
    // GoogleTest makes a new fixture object for each case, so the table is static: it is built
    // once before the first case and freed after the last. The cases share it and must only read
    // it.
    static void SetUpTestSuite() { table_ = new BuiltTable(sample_table()); }
    static void TearDownTestSuite() { delete table_; }
    static BuiltTable* table_;
};
BuiltTable* ServeTest::table_ = nullptr;

TEST_P(ServeTest, AnswersWithTheExpectedEntryAndType) {
    const ServeCase& c = GetParam();
    const AssetTable view = table_->view();
    auto served = serve(view, c.request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, c.key) << c.request;
    EXPECT_EQ(served->content_type, c.content_type) << c.request;
    // The expected bytes are looked up by the expected key, so a fallback is compared with the
    // page document's content and not just by its name.
    EXPECT_EQ(served->bytes, *view.lookup(c.key));
}

// The type of a miss depends on both name and content. /missing.json takes application/json from
// its extension although it gets the page's bytes, but /service-icons/plex.png is text/html,
// because those bytes have no PNG signature.
INSTANTIATE_TEST_SUITE_P(
    Requests, ServeTest,
    ::testing::Values(
        // the start path, the root and the empty path are the page document
        ServeCase{"index.html", "/index.html", "text/html"}, ServeCase{"/", "/index.html", "text/html"},
        ServeCase{"", "/index.html", "text/html"}, ServeCase{"/index.html/", "/index.html", "text/html"},
        // files with their types: by signature, else by extension
        ServeCase{"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
        ServeCase{"/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
        ServeCase{"/service-icons/services.json", "/service-icons/services.json", "application/json"},
        ServeCase{"/service-icons/Plex.png", "/service-icons/Plex.png", "image/png"},
        ServeCase{"/service-icons/immich.svg", "/service-icons/immich.svg", "image/svg+xml"},
        ServeCase{"/notes.txt", "/notes.txt", "text/plain"},
        ServeCase{"/fonts/dm-sans.woff2", "/fonts/dm-sans.woff2", "font/woff2"},
        // the percent-encoded non-ASCII icon name
        ServeCase{"/service-icons/Romp%D0%AF.png", "/service-icons/Romp\xD0\xAF.png", "image/png"},
        ServeCase{"/service-icons/Romp%d0%af.png", "/service-icons/Romp\xD0\xAF.png", "image/png"},
        // ".html" and "/index.html" variants
        ServeCase{"/docs", "/docs.html", "text/html"}, ServeCase{"/guide", "/guide/index.html", "text/html"},
        ServeCase{"/guide/", "/guide/index.html", "text/html"},
        // look-up is case-sensitive, and a miss is the page document typed by the request's extension
        ServeCase{"/service-icons/plex.png", "/index.html", "text/html"},
        ServeCase{"/missing.json", "/index.html", "application/json"},
        ServeCase{"/missing", "/index.html", "text/html"},
        // hostile paths never leave the table
        ServeCase{"/../../etc/passwd", "/index.html", "text/html"},
        ServeCase{"/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html"},
        ServeCase{"/index.html%00.png", "/index.html", "text/html"}, ServeCase{"/%zz%4", "/index.html", "text/html"},
        ServeCase{"/%FF%FE.png", "/index.html", "text/html"}));

TEST(DecodeRequestPath, ReplacesInvalidUtf8AndKeepsInvalidEscapes) {
    EXPECT_EQ(decode_request_path("/a%20b"), "/a b");
    EXPECT_EQ(decode_request_path("/%zz%4"), "/%zz%4");
    // FF can't occur in UTF-8, and D0 below is a lead byte with nothing after it. Either one
    // becomes a single U+FFFD, whose UTF-8 bytes are EF BF BD.
    EXPECT_EQ(decode_request_path("/%FF"), "/\xEF\xBF\xBD");
    EXPECT_EQ(decode_request_path("/%D0"), "/\xEF\xBF\xBD");
    // The length is needed: without it the string would end at the NUL and the test would expect
    // just "/".
    EXPECT_EQ(decode_request_path("/%00"), std::string("/\0", 2));
}

TEST(ContentType, SvgAlwaysByExtensionAndPlainTextFallsBack) {
    // The bytes are a PNG, yet the .svg extension wins over the signature. Further down, /picture
    // has no extension and the same bytes decide.
    EXPECT_EQ(content_type_for("/a.svg", kPng), "image/svg+xml");
    EXPECT_EQ(content_type_for("/a.json", "{}"), "application/json");
    EXPECT_EQ(content_type_for("/a.unknown", "x"), "text/html");
    EXPECT_EQ(content_type_for("/picture", kPng), "image/png");
    EXPECT_EQ(content_type_for("/a.ico", std::string("\0\0\1\0", 4)), "image/vnd.microsoft.icon");
    EXPECT_EQ(content_type_for("/a.mjs", "export {}"), "text/javascript");
    EXPECT_EQ(content_type_for("/a.jsonld", "{}"), "application/ld+json");
}

TEST(Serve, NothingWithoutThePageDocument) {
    // A miss needs /index.html to fall back to and gives no value without it. A direct hit needs
    // no fallback, so the stylesheet is still served.
    const BuiltTable table = build_table({{"/only.css", "x"}});
    EXPECT_FALSE(serve(table.view(), "/missing").has_value());
    EXPECT_TRUE(serve(table.view(), "/only.css").has_value());
}

TEST(Serve, EmptyTableAnswersNothing) {
    const BuiltTable table = build_table({});
    EXPECT_FALSE(serve(table.view(), "/").has_value());
}

}  // namespace
}  // namespace quenzar::assets
