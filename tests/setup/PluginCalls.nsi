; A silent installer that calls the plug-in the way the product's installer
; does: unpacked into the plug-ins folder, loaded by full path, each export
; called by name with no arguments. The results go to $INSTDIR\results.txt.
; Built with: makensis -DPLUGIN_DLL=<lumviksetup.dll> -DOUTFILE=<installer.exe>
Target amd64-unicode
Name "Zelvan Lumvik plug-in calls"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent
InstallDir "$TEMP\lumvik-plugin-calls"

Section
  InitPluginsDir
  File "/oname=$PLUGINSDIR\lumviksetup.dll" "${PLUGIN_DLL}"

  StrCpy $1 "none"
  System::Call "$PLUGINSDIR\lumviksetup.dll::IsServiceStoppedOrNotInstalled() i .r1"
  StrCpy $2 "none"
  System::Call "$PLUGINSDIR\lumviksetup.dll::ZelvanLumvikStartService() i .r2"
  StrCpy $3 "none"
  System::Call "$PLUGINSDIR\lumviksetup.dll::ZelvanLumvikExit() i .r3"

  CreateDirectory "$INSTDIR"
  FileOpen $0 "$INSTDIR\results.txt" w
  FileWrite $0 "IsServiceStoppedOrNotInstalled=$1$\r$\n"
  FileWrite $0 "ZelvanLumvikStartService=$2$\r$\n"
  FileWrite $0 "ZelvanLumvikExit=$3$\r$\n"
  FileClose $0
SectionEnd
