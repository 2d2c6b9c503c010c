// The sign-in flow: the machine login on the first frame, the status dialog
// "登录/退出" and the login dialog "登录".
#pragma once

// Frame step 2: first-frame machine login and the dialogs' open requests.
void account_open_requests();
// The dialogs; `button_width` is the panel's top-row width.
void draw_status_dialog(float button_width);
void draw_login_dialog(float button_width);
