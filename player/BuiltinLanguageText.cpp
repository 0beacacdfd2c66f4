// The built-in translations; see BuiltinLanguageText.h.
#include "player/BuiltinLanguageText.h"

namespace app {

namespace {
// The Dutch texts stand under "Dutch", the name the language table gives a Dutch system, so
// that such a system finds them.
constexpr char Text[] = "\xEF\xBB\xBF" R"ini([English]
MNU:About=About Lumeno
MNU:Quit=Quit Lumeno
BTN:Ok=OK
BTN:CLOSE=Close
BTN:DOWNLOAD_PLAYER=Download new Lumeno
BTN:VISIT_SITE=Visit Website
MSG:INVALID_FILE_OPEN=File Open Error
MSG:INVALID_FILE_FORMAT=Unknown File Format
MSG:INVALID_FILE_VERSION=This show file is out of date and is not supported by Lumeno.
MSG:INVALID_PLAYER_VERSION=Lumeno is out of date. Download and install the new version.
MSG:About=Lumeno application plays shows created in Corvasta.

[Russian]
MNU:About=О программе Lumeno
MNU:Quit=Выйти из Lumeno
BTN:Ok=OK
BTN:CLOSE=Закрыть
BTN:DOWNLOAD_PLAYER=Скачать новый Lumeno
BTN:VISIT_SITE=Посетить сайт
MSG:INVALID_FILE_OPEN=Ошибка открытия файла
MSG:INVALID_FILE_FORMAT=Неизвестный формат файла
MSG:INVALID_FILE_VERSION=Этот файл презентации устарел и не поддерживается Lumeno.
MSG:INVALID_PLAYER_VERSION=Lumeno устарел. Скачайте и установите новую версию.
MSG:About=Приложение Lumeno воспроизводит презентации, созданные в Corvasta.

[French]
MNU:About=À propos de Lumeno
MNU:Quit=Quitter Lumeno
BTN:Ok=OK
BTN:CLOSE=Fermer
BTN:DOWNLOAD_PLAYER=Télécharger le nouveau Lumeno
BTN:VISIT_SITE=Visiter le site Web
MSG:INVALID_FILE_OPEN=Erreur d'ouverture du fichier
MSG:INVALID_FILE_FORMAT=Format de fichier inconnu
MSG:INVALID_FILE_VERSION=Ce fichier de diaporama est obsolète et n'est pas pris en charge par Lumeno.
MSG:INVALID_PLAYER_VERSION=Lumeno est obsolète. Téléchargez et installez la nouvelle version.
MSG:About=L'application Lumeno lit les diaporamas créés avec Corvasta.

[German]
MNU:About=Über Lumeno
MNU:Quit=Lumeno beenden
BTN:Ok=OK
BTN:CLOSE=Schließen
BTN:DOWNLOAD_PLAYER=Neues Lumeno herunterladen
BTN:VISIT_SITE=Website besuchen
MSG:INVALID_FILE_OPEN=Fehler beim Öffnen der Datei
MSG:INVALID_FILE_FORMAT=Unbekanntes Dateiformat
MSG:INVALID_FILE_VERSION=Diese Show-Datei ist veraltet und wird von Lumeno nicht unterstützt.
MSG:INVALID_PLAYER_VERSION=Lumeno ist veraltet. Laden Sie die neue Version herunter und installieren Sie sie.
MSG:About=Die Anwendung Lumeno spielt Shows ab, die mit Corvasta erstellt wurden.

[Italian]
MNU:About=Informazioni su Lumeno
MNU:Quit=Esci da Lumeno
BTN:Ok=OK
BTN:CLOSE=Chiudi
BTN:DOWNLOAD_PLAYER=Scarica il nuovo Lumeno
BTN:VISIT_SITE=Visita il sito web
MSG:INVALID_FILE_OPEN=Errore di apertura del file
MSG:INVALID_FILE_FORMAT=Formato di file sconosciuto
MSG:INVALID_FILE_VERSION=Questo file di presentazione è obsoleto e non è supportato da Lumeno.
MSG:INVALID_PLAYER_VERSION=Lumeno è obsoleto. Scarica e installa la nuova versione.
MSG:About=L'applicazione Lumeno riproduce le presentazioni create con Corvasta.

[Korean]
MNU:About=Lumeno 정보
MNU:Quit=Lumeno 종료
BTN:Ok=확인
BTN:CLOSE=닫기
BTN:DOWNLOAD_PLAYER=새 Lumeno 다운로드
BTN:VISIT_SITE=웹사이트 방문
MSG:INVALID_FILE_OPEN=파일 열기 오류
MSG:INVALID_FILE_FORMAT=알 수 없는 파일 형식
MSG:INVALID_FILE_VERSION=이 쇼 파일은 오래되어 Lumeno에서 지원하지 않습니다.
MSG:INVALID_PLAYER_VERSION=Lumeno가 오래되었습니다. 새 버전을 다운로드하여 설치하십시오.
MSG:About=Lumeno 응용 프로그램은 Corvasta에서 만든 쇼를 재생합니다.

[Dutch]
MNU:About=Over Lumeno
MNU:Quit=Lumeno afsluiten
BTN:Ok=OK
BTN:CLOSE=Sluiten
BTN:DOWNLOAD_PLAYER=Nieuwe Lumeno downloaden
BTN:VISIT_SITE=Website bezoeken
MSG:INVALID_FILE_OPEN=Fout bij openen van bestand
MSG:INVALID_FILE_FORMAT=Onbekende bestandsindeling
MSG:INVALID_FILE_VERSION=Dit showbestand is verouderd en wordt niet ondersteund door Lumeno.
MSG:INVALID_PLAYER_VERSION=Lumeno is verouderd. Download en installeer de nieuwe versie.
MSG:About=De toepassing Lumeno speelt shows af die met Corvasta zijn gemaakt.

[Slovenian]
MNU:About=O programu Lumeno
MNU:Quit=Izhod iz Lumeno
BTN:Ok=V redu
BTN:CLOSE=Zapri
BTN:DOWNLOAD_PLAYER=Prenesi novi Lumeno
BTN:VISIT_SITE=Obišči spletno stran
MSG:INVALID_FILE_OPEN=Napaka pri odpiranju datoteke
MSG:INVALID_FILE_FORMAT=Neznana oblika datoteke
MSG:INVALID_FILE_VERSION=Ta datoteka predstavitve je zastarela in je Lumeno ne podpira.
MSG:INVALID_PLAYER_VERSION=Lumeno je zastarel. Prenesite in namestite novo različico.
MSG:About=Aplikacija Lumeno predvaja predstavitve, ustvarjene v Corvasta.

[Spanish]
MNU:About=Acerca de Lumeno
MNU:Quit=Salir de Lumeno
BTN:Ok=Aceptar
BTN:CLOSE=Cerrar
BTN:DOWNLOAD_PLAYER=Descargar el nuevo Lumeno
BTN:VISIT_SITE=Visitar el sitio web
MSG:INVALID_FILE_OPEN=Error al abrir el archivo
MSG:INVALID_FILE_FORMAT=Formato de archivo desconocido
MSG:INVALID_FILE_VERSION=Este archivo de presentación está obsoleto y Lumeno no lo admite.
MSG:INVALID_PLAYER_VERSION=Lumeno está obsoleto. Descargue e instale la nueva versión.
MSG:About=La aplicación Lumeno reproduce presentaciones creadas en Corvasta.

[Slovak]
MNU:About=O programe Lumeno
MNU:Quit=Ukončiť Lumeno
BTN:Ok=OK
BTN:CLOSE=Zavrieť
BTN:DOWNLOAD_PLAYER=Stiahnuť nový Lumeno
BTN:VISIT_SITE=Navštíviť webovú stránku
MSG:INVALID_FILE_OPEN=Chyba pri otváraní súboru
MSG:INVALID_FILE_FORMAT=Neznámy formát súboru
MSG:INVALID_FILE_VERSION=Tento súbor prezentácie je zastaraný a Lumeno ho nepodporuje.
MSG:INVALID_PLAYER_VERSION=Lumeno je zastaraný. Stiahnite si a nainštalujte novú verziu.
MSG:About=Aplikácia Lumeno prehráva prezentácie vytvorené v programe Corvasta.
)ini";
}  // namespace

// The view points into the static array, so nothing is copied and it stays valid for the whole
// run. The length leaves out the terminating zero but counts the three bytes of the byte-order
// mark, so a reader has to skip these before it looks for the first section. The mark is a literal
// of its own because a raw string would keep its escapes as plain characters; the compiler joins
// the two. The texts are narrow literals, so their bytes are UTF-8 only when the compiler's
// execution character set is UTF-8.
std::string_view BuiltinLanguageText() { return {Text, sizeof(Text) - 1}; }

}  // namespace app
