; The Windows setup program of QMX42R Tool, made by make_installer.sh with
; NSIS (makensis -DVERSION=... -DARCH=win64|win32 -DICON=... -DOUTFILE=...
; -DINSTALL_FILES=... -DUNINSTALL_FILES=...).
;
; Per machine: into the Program Files folder of the program's architecture,
; Start menu shortcuts for all users (the window, and the window against the
; simulated units), an entry under the installed apps, and on request the
; installation folder on the system PATH, for qmx42r.exe at a command
; prompt. Silent with /S; /D=FOLDER chooses the folder. Installing over an
; earlier or the same version first runs the uninstaller already there, so
; nothing of the earlier one is left. The uninstaller removes exactly what
; was installed: the files by name (a file the user added stays, and so does
; its folder), the shortcuts, the entry, and the PATH entry if this
; installation added it.

Unicode true
!if "${ARCH}" == "win64"
  Target amd64-unicode
!endif

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
!include "WinMessages.nsh"

!define PRODUCT "QMX42R Tool"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QMX42R Tool"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define MENU_FOLDER "$SMPROGRAMS\QMX42R Tool"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
!if "${ARCH}" == "win64"
  InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
  InstallDir "$PROGRAMFILES\${PRODUCT}"
!endif
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PRODUCT}"

; The registry views of the program's architecture: a 64-bit program's
; entries are not under WOW6432Node.
!macro NativeViews
  !if "${ARCH}" == "win64"
    SetRegView 64
  !endif
  SetShellVarContext all
!macroend

Function .onInit
  !insertmacro NativeViews
FunctionEnd

Function un.onInit
  !insertmacro NativeViews
FunctionEnd

Section "QMX42R Tool" SectionProgram
  SectionIn RO
  ; An earlier installation in this folder goes first, by its own
  ; uninstaller, run in place (_?=) so that this waits for it.
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    InitPluginsDir
    CopyFiles /SILENT "$INSTDIR\uninstall.exe" "$PLUGINSDIR\earlier-uninstall.exe"
    ExecWait '"$PLUGINSDIR\earlier-uninstall.exe" /S _?=$INSTDIR' $0
    ${If} $0 != 0
      Abort "The installation already in $INSTDIR could not be removed (its uninstaller ended with $0)."
    ${EndIf}
  ${EndIf}

  !include "${INSTALL_FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${MENU_FOLDER}"
  CreateShortcut "${MENU_FOLDER}\QMX42R Tool.lnk" "$INSTDIR\qmx42r-tool.exe" "" "$INSTDIR\qmx42r-tool.exe" 0
  CreateShortcut "${MENU_FOLDER}\QMX42R Tool (simulated units).lnk" "$INSTDIR\qmx42r-demo.exe" "" \
    "$INSTDIR\qmx42r-tool.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qmx42r-tool.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Add the installation folder to PATH (qmx42r at a command prompt)" SectionPath
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  ; Already an entry of its own: nothing to add, and nothing for the
  ; uninstaller to take away.
  ClearErrors
  ${WordFind} ";$0;" ";$INSTDIR;" "E+1{" $1
  ${If} ${Errors}
    ${If} $0 == ""
      StrCpy $0 "$INSTDIR"
    ${Else}
      StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "PathEntry" "$INSTDIR"
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
SectionEnd

Section "Uninstall"
  !include "${UNINSTALL_FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "${MENU_FOLDER}\QMX42R Tool.lnk"
  Delete "${MENU_FOLDER}\QMX42R Tool (simulated units).lnk"
  RMDir "${MENU_FOLDER}"

  ; Exactly the PATH entry this installation added, wherever it stands now.
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "PathEntry"
  ${If} $1 != ""
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    StrCpy $0 ";$0;"
    ${Do}
      ClearErrors
      ${un.WordReplace} "$0" ";$1;" ";" "E+1" $2
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      StrCpy $0 $2
    ${Loop}
    StrCpy $0 $0 "" 1
    StrCpy $0 $0 -1
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
