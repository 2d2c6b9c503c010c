// The service's web pages: plain HTML in Simplified Chinese with one style
// sheet of our own, no outside resources. Every value shown is escaped here.
#pragma once

#include <string>
#include <vector>

#include "service/store.h"

namespace httplib {
struct Response;
}

std::string html_escape(const std::string& text);

// The account lists shown after a sign-in by machine identity.
struct ListPage {
    const char* path;  // where it is served and where its form posts
    const char* kind;  // the records' kind in the store
    const char* heading;
    const char* title_label;  // label of a record's first field
    const char* note_label;   // label of its second field
    const char* empty_text;
};
extern const ListPage kCustomersPage;
extern const ListPage kWorksPage;

// The frame of every page around an already escaped body; `nav` is the
// current list page of a signed-in visitor, or null; `body_class`, when
// given, lets a page lay itself out differently (the customer's phone page).
std::string page_frame(const std::string& title, const std::string& body, const ListPage* nav = nullptr,
                       const char* body_class = nullptr);

std::string register_page(const std::string& form_token, const std::string& error, const std::string& phone,
                          const std::string& nickname);
std::string registered_page(const std::string& nickname, const std::string& phone);
std::string list_page(const ListPage& page, const Account& account, const std::vector<Record>& records,
                      const std::string& form_token, const std::string& error);
// A page with one heading and one paragraph, for notices and refusals.
std::string notice_page(const std::string& heading, const std::string& message);
// "服务器内部错误，请稍后再试", the text of every 500 reply.
extern const char kInternalError[];

// Content security policies: a page takes nothing but the service's style
// sheet; a live page also runs the service's own scripts and plays the media
// that its player assembles in memory (blob:) from the service's HLS files.
extern const char kPagePolicy[];
extern const char kPlayerPagePolicy[];

// Sends a page with the headers every page carries: no caching, no framing,
// no referrer (addresses carry machine identities), nothing from elsewhere.
void send_page(httplib::Response& res, int status, const std::string& html, const char* policy = kPagePolicy);
// The page of a 500 reply.
void internal_error_page(httplib::Response& res);
// The style sheet, served at /static/site.css.
extern const char kStyleSheet[];
