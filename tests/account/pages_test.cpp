// Page addresses: what the browser is handed for each page and argument.
#include <gtest/gtest.h>

#include <string>

#include "account/pages.h"
#include "account/profile.h"
#include "tests/support/fakes/recorder.h"

namespace {

// Calls open_in_browser() and reads the resulting address from opened_urls, a recorder that the
// tests share. It is therefore cleared before each call, and its size is asserted before element 0
// is read. Expected addresses are the widened kServiceBase followed by the page's path; widening
// turns each char into one wchar_t without decoding, so it suits ASCII text only.
std::wstring widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

struct AddressCase {
    const char* name;
    const wchar_t* tmpl;
    // Null for a template that takes no argument.
    const char* arg;
    std::wstring expected_after_base;
};

TEST(PageAddress, BuiltFromTemplateAndArgument)
{
    // The default rows read the globals macaddr and userphone, so they hold only while nothing in
    // the process has changed those.
    const AddressCase cases[] = {
        {"manage customers, default mac", kPageManageCustomers, macaddr.c_str(),
         L"/module/passport/urllogin.php?user=1&mac=000000000000"},
        {"design works, default mac", kPageDesignWorks, macaddr.c_str(),
         L"/module/passport/urllogin.php?user=0&mac=000000000000"},
        {"live voice, default phone", kPageLiveVoice, userphone.c_str(), L"/live/index.php?ds=s13800000000&dsvoice=1"},
        {"sign-up, no formatting", kPageRegister, nullptr, L"/passport/register"},
        {"space and ampersand inserted as is", kPageLiveVoice, "138 0000&x=1",
         L"/live/index.php?ds=s138 0000&x=1&dsvoice=1"},
        {"percent signs in the argument are not formatted", kPageManageCustomers, "%hs%s%n",
         L"/module/passport/urllogin.php?user=1&mac=%hs%s%n"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear_recorders();
        open_in_browser(c.tmpl, c.arg);
        ASSERT_EQ(opened_urls.size(), 1u);
        EXPECT_EQ(opened_urls[0], widen(kServiceBase) + c.expected_after_base);
    }
}

TEST(PageAddress, SignUpTemplateIsOpenedUnchanged)
{
    clear_recorders();
    open_in_browser(kPageRegister);
    ASSERT_EQ(opened_urls.size(), 1u);
    EXPECT_EQ(opened_urls[0], widen(kServiceBase) + kPageRegister);
}

TEST(PageAddress, LongAddressIsCutTo255AndStillOpened)
{
    // 400 characters exceed the 255 limit on their own, so the cut falls inside the argument
    // however long the base is.
    const std::string long_mac(400, 'A');
    clear_recorders();
    open_in_browser(kPageManageCustomers, long_mac.c_str());
    ASSERT_EQ(opened_urls.size(), 1u);
    const std::wstring& got = opened_urls[0];
    EXPECT_EQ(got.size(), 255u);
    const std::wstring full = widen(kServiceBase) + L"/module/passport/urllogin.php?user=1&mac=" + widen(long_mac);
    // The limit counts the base too, and what remains is an exact prefix of the full address.
    EXPECT_EQ(got, full.substr(0, 255));

    // The template's tail after the argument is cut as well.
    const std::string long_phone(300, '1');
    clear_recorders();
    open_in_browser(kPageLiveVoice, long_phone.c_str());
    ASSERT_EQ(opened_urls.size(), 1u);
    EXPECT_EQ(opened_urls[0].size(), 255u);
    EXPECT_EQ(opened_urls[0].find(L"dsvoice"), std::wstring::npos);
}

TEST(PageAddress, ServiceBaseIsAnHttpsOriginWithoutPath)
{
    const std::string base = kServiceBase;
    ASSERT_EQ(base.rfind("https://", 0), 0u);
    EXPECT_EQ(base.find('/', 8), std::string::npos);
}

}  // namespace
