; The 64-bit Windows installer of KEM_RDS (scripts/windows makes it with Debian's NSIS):
;   makensis -DVERSION=1.9 -DSTAGE=<installed folder> -DDEFAULTS=<rds_dll.ini>
;            -DOUTFILE=<setup.exe> installer.nsi
; It installs the folder that the zip holds, the machine's default settings
; (%ProgramData%\kem_rds\rds_dll.ini: read while a user has no settings file of their own),
; a Start-menu entry and an uninstaller. The uninstaller removes what the installer put in the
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
  ; The machine's defaults, as an administrator may have edited them: an update keeps them.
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
