; The 64-bit Windows installer of KEM_RDS (scripts/windows makes it with Debian's NSIS):
;   makensis -DVERSION=1.9 -DSTAGE=<installed folder> -DDEFAULTS=<rds_dll.ini>
;            -DHELPER=<install_helper.exe> -DOUTFILE=<setup.exe> installer.nsi
; It installs the folder that the zip holds, the machine's default settings
; (%ProgramData%\kem_rds\rds_dll.ini: read while a user has no settings file of their own),
; a Start-menu entry and an uninstaller. A folder chosen outside Program Files gets Program
; Files' rule, only administrators may write it (an existing one that holds files and that
; others may write is refused); a default settings file that another user could have put there
; is put aside and replaced (install_helper.cpp judges both). The uninstaller removes what the installer put in the
; folder and leaves the settings, the users' (%APPDATA%\kem_rds) and the machine's, alone.
; Silent: setup.exe /S [/D=C:\folder].
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "x64.nsh"

Name "KEM_RDS ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\KEM_RDS"
InstallDirRegKey HKLM "Software\KEM_RDS" "InstallDir"
RequestExecutionLevel admin
BrandingText "KEM_RDS ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KEM_RDS"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "English"

LangString FolderOthersMayWrite ${LANG_RUSSIAN} "В папке $INSTDIR уже есть файлы, и писать в неё могут не только администраторы: любой пользователь мог положить туда библиотеку, которую загрузит KEM_RDS. Выберите новую или пустую папку или папку, в которую могут писать только администраторы."
LangString FolderOthersMayWrite ${LANG_ENGLISH} "The folder $INSTDIR already holds files, and users other than administrators may write to it: any of them could have put a DLL there that KEM_RDS would load. Choose a new or empty folder, or one that only administrators may write."
LangString FolderNotLocked ${LANG_RUSSIAN} "Не удалось оставить право записи в папку $INSTDIR только администраторам."
LangString FolderNotLocked ${LANG_ENGLISH} "Could not make the folder $INSTDIR writable by administrators alone."
LangString DefaultsReplaced ${LANG_RUSSIAN} "Файл $APPDATA\kem_rds\rds_dll.ini записал не администратор (его мог оставить другой пользователь до установки KEM_RDS). Он переименован в rds_dll.ini.untrusted, на его место записаны настройки по умолчанию."
LangString DefaultsReplaced ${LANG_ENGLISH} "$APPDATA\kem_rds\rds_dll.ini was not written by an administrator (another user could have left it there before KEM_RDS was installed). It was renamed to rds_dll.ini.untrusted, and the default settings were written in its place."
LangString DefaultsNotReplaced ${LANG_RUSSIAN} "Не удалось заменить файл $APPDATA\kem_rds\rds_dll.ini, который записал не администратор: удалите его, затем запустите установку снова."
LangString DefaultsNotReplaced ${LANG_ENGLISH} "Could not replace $APPDATA\kem_rds\rds_dll.ini, which an administrator did not write: remove it, then run the installer again."

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "KEM_RDS needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "KEM_RDS"
  InitPluginsDir
  File "/oname=$PLUGINSDIR\install_helper.exe" "${HELPER}"
  ; Program Files lets only administrators write; a folder elsewhere (C:\KEM_RDS inherits C:\'s
  ; rule, under which every user may change what it holds) gets the same rule before anything
  ; is put in it, so that no user can put a DLL beside the programs.
  StrLen $1 "$PROGRAMFILES64\"
  StrCpy $2 "$INSTDIR" $1
  ${If} $2 != "$PROGRAMFILES64\"
    ExecWait '"$PLUGINSDIR\install_helper.exe" folder "$INSTDIR"' $0
    ${If} $0 == 3
      MessageBox MB_ICONSTOP "$(FolderOthersMayWrite)" /SD IDOK
      Abort
    ${ElseIf} $0 != 0
      MessageBox MB_ICONSTOP "$(FolderNotLocked)" /SD IDOK
      Abort
    ${EndIf}
  ${EndIf}
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\KEM_RDS" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "KEM_RDS"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "KEM_RDS developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\KEM_RDS.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\KEM_RDS.lnk" "$INSTDIR\KEM_RDS.exe"
  ; The machine's defaults, as an administrator may have edited them: an update keeps them. One
  ; that another user could have put there (every user reads it) is put aside and replaced, and
  ; the folder, which a user may have made before, gets the administrators' rule.
  ExecWait '"$PLUGINSDIR\install_helper.exe" defaults "$APPDATA\kem_rds\rds_dll.ini"' $0
  ${If} $0 == 3
    Delete "$APPDATA\kem_rds\rds_dll.ini.untrusted"
    Rename "$APPDATA\kem_rds\rds_dll.ini" "$APPDATA\kem_rds\rds_dll.ini.untrusted"
    Delete "$APPDATA\kem_rds\rds_dll.ini"
    ${If} ${FileExists} "$APPDATA\kem_rds\rds_dll.ini"
      MessageBox MB_ICONSTOP "$(DefaultsNotReplaced)" /SD IDOK
      Abort
    ${EndIf}
    DetailPrint "$(DefaultsReplaced)"
    MessageBox MB_ICONEXCLAMATION "$(DefaultsReplaced)" /SD IDOK
  ${EndIf}
  CreateDirectory "$APPDATA\kem_rds"
  ExecWait '"$PLUGINSDIR\install_helper.exe" lock "$APPDATA\kem_rds"' $0
  SetOutPath "$APPDATA\kem_rds"
  SetOverwrite off
  File "/oname=rds_dll.ini" "${DEFAULTS}"
  SetOverwrite on
SectionEnd

; Only the files the installer put there: a folder chosen by the user may hold others, and the
; settings live in each user's %APPDATA%\kem_rds, which stays.
Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\KEM_RDS.lnk"
  !include "${STAGE}/../uninstall-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\platforms"
  RMDir "$INSTDIR\styles"
  RMDir "$INSTDIR\x86"
  RMDir "$INSTDIR\sdk\include"
  RMDir "$INSTDIR\sdk\lib"
  RMDir "$INSTDIR\sdk"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\KEM_RDS"
SectionEnd
