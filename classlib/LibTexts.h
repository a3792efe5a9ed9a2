// The class library's own texts (Windows-1252 bytes, written as escapes).
#pragma once

namespace libtexts {

inline constexpr char kFCreateError[] = "Datei \"%s\" kann nicht erstellt werden. %s";
inline constexpr char kFOpenError[] =
    "Datei \"%s\" kann nicht ge\xF6"
    "ffnet werden. %s";
inline constexpr char kWriteError[] = "Stream-Schreibfehler";
inline constexpr char kReadError[] = "Stream-Lesefehler";
inline constexpr char kMemoryStreamError[] =
    "Expandieren des Speicher-Stream wegen Speichermangel nicht m\xF6glich";
inline constexpr char kInvalidStreamFormat[] = "Ung\xFCltiges Stream-Format";
inline constexpr char kClassNotFound[] = "Klasse %s nicht gefunden";
inline constexpr char kUnknownProperty[] = "Eigenschaft %s existiert nicht";
inline constexpr char kComponentMissing[] = "Komponente %s nicht gefunden";
inline constexpr char kInvalidPropertyValue[] = "Ung\xFCltiger Eigenschaftswert";
inline constexpr char kRegGetDataFailed[] = "Fehler beim Holen der Daten f\xFCr '%s'";
inline constexpr char kRegInvalidType[] = "Ung\xFCltiger Datentyp f\xFCr '%s'";
inline constexpr char kApplicationErrorCaption[] = "Anwendungsfehler";
// The icon resource that the application's windows take theirs from.
inline constexpr char kMainIconName[] = "MAINICON";

// The form layer. Errors of kinds not derived from Exception reach the error box with these texts.
inline constexpr char kOutOfMemory[] = "Nicht gen\xFCgend Arbeitsspeicher";
inline constexpr char kUnexpectedError[] = "Unerwarteter interner Fehler";
inline constexpr char kResourceNotFound[] = "Ressource %s nicht gefunden";
inline constexpr char kMethodNotFound[] = "Methode %s nicht gefunden";
inline constexpr char kNoParentWindow[] =
    "Steuerelement %s hat kein \xFC"
    "bergeordnetes Fenster";
inline constexpr char kCreateWindowFailed[] = "Fenster f\xFCr %s kann nicht erstellt werden";
inline constexpr char kFontNotCreated[] = "Schriftart %s kann nicht erstellt werden";

}  // namespace libtexts
