// Dialog templates and control ids of the installer's windows, shared by the resource script.
#pragma once

#define IDR_MAINFRAME 128
#define IDD_AUTOUPDATE 102
#define IDD_TITLE_STRIP 129
#define IDD_FINISHED 218
#define IDD_HOME 219
#define IDD_PROGRESS 220
#define IDD_MESSAGE_BOX 257

/* main window */
#define IDC_HIDDEN_PROGRESS 1000
#define IDC_HIDDEN_DOTS 1002
#define IDC_HIDDEN_LINK 1003
/* home page */
#define IDC_HOME_CLOSE 1004
#define IDC_HOME_FOLDER 1009
#define IDC_HOME_LICENCE 1010
#define IDC_HOME_INSTALL 1011
#define IDC_HOME_FOLDER_LABEL 1012
#define IDC_HOME_SUBTITLE 1013
#define IDC_HOME_TITLE 1014
#define IDC_HOME_WARNING 1015
#define IDC_HOME_AGREE 1016
#define IDC_HOME_BROWSE 1018
#define IDC_HOME_MINIMIZE 1019
/* progress page */
#define IDC_STEP_CLOSE 1020
#define IDC_STEP_MINIMIZE 1021
#define IDC_STEP_HINT 1027
/* finished page */
#define IDC_FINISHED_START 1004
#define IDC_FINISHED_CLOSE 1022
#define IDC_FINISHED_MINIMIZE 1023
#define IDC_FINISHED_HEADLINE 1024
#define IDC_FINISHED_HINT 1025
/* message box */
#define IDC_BOX_TITLE 1028
#define IDC_BOX_OK 1030
#define IDC_BOX_CANCEL 1031
#define IDC_BOX_TEXT 1032
#define IDC_BOX_CLOSE 1033
