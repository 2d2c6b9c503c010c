// Strict reading of what clients send: form bodies, cookies, and the checks
// on phone numbers, passwords, nicknames and machine identities.
#pragma once

#include <map>
#include <string>
#include <vector>

// Decodes an application/x-www-form-urlencoded body that must hold exactly
// the named fields, each once. '+' and %20 both read as a space. Fails on a
// missing, repeated or unknown field, a broken percent escape, text that is
// not UTF-8, or a control character anywhere.
bool parse_form(const std::string& body, const std::vector<std::string>& names,
                std::map<std::string, std::string>& fields);

// The value of one cookie in a Cookie header, or "" when it is not there.
std::string cookie_value(const std::string& header, const std::string& name);

// 11 ASCII digits, the first one 1.
bool is_phone(const std::string& text);
// A random token as the service makes them (secrets.h): 64 lower-case
// hexadecimal digits.
bool is_token(const std::string& text);
// At least 8 characters; at most 127 bytes, which is what the panel's field holds.
bool is_acceptable_password(const std::string& text);
// UTF-8 text of min_chars to max_chars characters, none of them a control
// or a character that reorders the text around it.
bool is_plain_text(const std::string& text, size_t min_chars, size_t max_chars);
// 12 upper-case hexadecimal digits, not all zero (the panel's value before
// any sign-in, which must never be bound to an account).
bool is_machine_id(const std::string& text);
// The same identity written by a person: any case, with or without ':' or
// '-' between the bytes. Returns the canonical form, or "" when it is not one.
std::string normalize_machine_id(const std::string& text);

// Client text for a log line: printable ASCII as it is, a backslash doubled,
// every other byte as \xHH, so that no client can start a line of its own or
// send the reader's terminal an escape sequence.
std::string log_escape(const std::string& text);
