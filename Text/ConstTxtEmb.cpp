/*
 * Supplies the texts of the installer, the downloader, the error report and the video failures in
 * eleven languages from tables compiled into the program, so a lookup needs no string file. Each
 * language is a column of pointers, and a text is known only by its position, which must mean the
 * same text in each column. A lookup goes from code page class and user language to a slot, from
 * the slot to a column and from the column to an entry, with English standing in for a null. The
 * tables are constant and nothing is cached, so calls may come in any order and returned pointers
 * stay valid for the whole run.
 */
#include "Text/ConstTxtEmb.h"

#include "Base/rtl/EdError.h"
#include "Os/OsSystem.h"

namespace {

// Translation slots: English, Korean, French, German, Italian, Spanish, Chinese (traditional),
// Chinese (simplified), Japanese, Polish, Russian, and one spare. UTF-8 throughout; a null entry
// (names, addresses, paths) is the English text.
constexpr u32 SLOTS = 12;

// clang-format off
// English
const char* const s_english[CONST_TXT_EMB_COUNT] = {
    "Vantreth is currently installed at this location:",
    "What would you like to do?",
    "Internet Cafe Setup",
    "> Run Vantreth from its current location",
    "> Reinstall Vantreth to its current location",
    "> Uninstall Vantreth",
    "> Patch Vantreth",
    "Repairing data archive...",
    "Unable To Connect\n\nVantreth is unable to connect to the Halberin network. Please verify that your "
        "Internet connection is working, or try again in a few minutes.",
    "Unable To Install\n\nThe installer could not write Vantreth to the specified directory. Please "
        "check that you have administrative access, that you have permission to install programs in the "
        "specified directory, and that there is sufficient space available on the drive.",
    "Unable To Open Archive File\n\nVantreth is unable to access its archive file %S. Please verify that "
        "this file is accessible and writeable, and that no other program is currently using it.",
    "Already Running\n\nVantreth is unable to start because another copy is already running on this "
        "computer, or because the application has insufficient rights to successfully detect whether another "
        "copy is already running on this computer.",
    "Change...",
    "OK",
    "Connecting to Halberin",
    "Connecting to Halberin...",
    "Downloading...",
    "Downloading %u.%uMB (%uKB/sec)",
    "Downloading %uKB (%uKB/sec)",
    "Decompressing",
    "Loading",
    "Download failed!",
    "%u file remaining",
    "%u files remaining",
    "Installing data archive...",
    "Please insert disc %u.",
    "Disable virus scanner if you experience installation issues.",
    "Vantreth",
    "&Location",
    "&Folders",
    "Select installation folder",
    "Invalid folder name",
    "Error: unable to create folder.",
    "OK",
    "Cancel",
    "C:\\Program Files",
    "Vantreth Web Site",
    "Vantreth Support Web Site",
    "https://www.vantreth.invalid/",  // web site, support page
    "https://support.vantreth.invalid/",
    "The location you've chosen to install Vantreth is on a disk that doesn't have enough free space.\n  "
        "  Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or free additional "
        "disk space to proceed with installation.",
    "Uninstall Successful",
    "&Send report to Halberin",
    "Don't send",
    "A serious error has occurred that prevents the program from continuing to run; however, your help "
        "can help prevent this error from occurring in the future by reporting the error to Halberin. Please "
        "press the send button to report this error.",
    "Your assistance in tracking this error is greatly appreciated, and your email address will not be "
        "used for any purpose other than in relation to this error report.",
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Halberin. Your help is appreciated!",
    "An error prevented your email from being sent to Halberin!",
    "Cancel send:%u",
    "Sho&w details >>",
    "Vantreth",
    "Yes",
    "No",
    "OK",
    "Do you want to continue?",
    "Vantreth has detected that your System’s Video Card is an unsupported hardware device. Please be "
        "certain that your Video Card meets the minimum system requirements to play Vantreth as intended.",
    "Vantreth has encountered an unrecoverable graphics driver error and must terminate.\n\nClicking on "
        "the URL below will open a web page with more information.",
    "Unable to initialize 3D output. Please verify that you have installed DirectX 8 and an updated "
        "video driver.\n\nClick the URL below to open a web page with more information.",
    "Unable to revert to previous video settings. Please verify that you have installed DirectX 8 and an "
        "updated video driver.\n\nClick the URL below to open a web page with more information.",
};

// Korean
const char* const s_korean[CONST_TXT_EMB_COUNT] = {
    "Vantreth가 현재 다음 위치에 설치되어 있습니다:",
    "무엇을 하시겠습니까?",
    "PC방 설정",
    "> 현재 위치에서 Vantreth 실행",
    "> 현재 위치에 Vantreth 다시 설치",
    "> Vantreth 제거",
    "> Vantreth 패치",
    "데이터 아카이브를 복구하는 중...",
    "연결할 수 없음\n\nVantreth가 Halberin 네트워크에 연결할 수 없습니다. 인터넷 연결이 작동하는지 확인하거나 몇 분 후에 다시 시도하십시오.",
    "설치할 수 없음\n\n설치 프로그램이 지정한 디렉터리에 Vantreth를 기록할 수 없습니다. 관리자 권한이 있는지, 지정한 디렉터리에 프로그램을 설치할 권한이 있는지, "
        "드라이브에 사용 가능한 공간이 충분한지 확인하십시오.",
    "아카이브 파일을 열 수 없음\n\nVantreth가 아카이브 파일 %S에 접근할 수 없습니다. 이 파일에 접근하고 쓸 수 있는지, 다른 프로그램이 이 파일을 사용하고 있지 않은지 "
        "확인하십시오.",
    "이미 실행 중\n\n이 컴퓨터에서 다른 Vantreth가 이미 실행 중이거나, 다른 Vantreth의 실행 여부를 확인할 권한이 부족하여 Vantreth를 시작할 수 없습니다.",
    "변경...",
    "확인",
    "Halberin에 연결 중",
    "Halberin에 연결 중...",
    "다운로드 중...",
    "다운로드 중 %u.%uMB (%uKB/초)",
    "다운로드 중 %uKB (%uKB/초)",
    "압축 해제 중",
    "불러오는 중",
    "다운로드에 실패했습니다!",
    "남은 파일 %u개",
    "남은 파일 %u개",
    "데이터 아카이브를 설치하는 중...",
    "%u번 디스크를 넣어 주십시오.",
    "설치 중 문제가 발생하면 바이러스 검사 프로그램을 끄십시오.",
    nullptr,
    "위치(&L)",
    "폴더(&F)",
    "설치 폴더 선택",
    "잘못된 폴더 이름",
    "오류: 폴더를 만들 수 없습니다.",
    "확인",
    "취소",
    nullptr,
    "Vantreth 웹 사이트",
    "Vantreth 고객 지원 웹 사이트",
    nullptr,
    nullptr,
    "Vantreth를 설치하려는 위치의 디스크에 여유 공간이 부족합니다.\n    필요한 공간:  %u MB\n    사용 가능한 공간: %u MB\n\n다른 위치를 선택하거나 "
        "디스크 공간을 확보한 후 설치를 계속하십시오.",
    "제거 완료",
    "Halberin에 보고서 보내기(&S)",
    "보내지 않음",
    "심각한 오류가 발생하여 프로그램을 계속 실행할 수 없습니다. 이 오류를 Halberin에 보고해 주시면 앞으로 같은 오류가 발생하지 않도록 하는 데 도움이 됩니다. 보내기 버튼을 "
        "눌러 이 오류를 보고해 주십시오.",
    "오류 추적에 협조해 주셔서 진심으로 감사드립니다. 입력하신 이메일 주소는 이 오류 보고서와 관련된 용도 외에는 사용되지 않습니다.",
    "이 문제를 해결하는 데 도움이 될 만한 내용을 입력해 주십시오(&P).",
    "회신 이메일 주소 포함(&I)",
    "오류 기록이 Halberin에 전송되었습니다. 도와주셔서 감사합니다!",
    "오류로 인해 Halberin에 이메일을 보내지 못했습니다!",
    "전송 취소:%u",
    "자세히 보기(&W) >>",
    nullptr,
    "예",
    "아니요",
    "확인",
    "계속하시겠습니까?",
    "Vantreth가 시스템의 비디오 카드를 지원되지 않는 하드웨어 장치로 감지했습니다. Vantreth를 제대로 즐기려면 비디오 카드가 최소 시스템 요구 사항을 충족하는지 "
        "확인하십시오.",
    "Vantreth에서 복구할 수 없는 그래픽 드라이버 오류가 발생하여 종료해야 합니다.\n\n아래 URL을 클릭하면 자세한 정보가 담긴 웹 페이지가 열립니다.",
    "3D 출력을 초기화할 수 없습니다. DirectX 8과 최신 비디오 드라이버가 설치되어 있는지 확인하십시오.\n\n아래 URL을 클릭하면 자세한 정보가 담긴 웹 페이지가 열립니다.",
    "이전 비디오 설정으로 되돌릴 수 없습니다. DirectX 8과 최신 비디오 드라이버가 설치되어 있는지 확인하십시오.\n\n아래 URL을 클릭하면 자세한 정보가 담긴 웹 페이지가 "
        "열립니다.",
};

// French
const char* const s_french[CONST_TXT_EMB_COUNT] = {
    "Vantreth est actuellement installé à cet emplacement :",
    "Que voulez-vous faire ?",
    "Installation cybercafé",
    "> Lancer Vantreth depuis son emplacement actuel",
    "> Réinstaller Vantreth à son emplacement actuel",
    "> Désinstaller Vantreth",
    "> Mettre à jour Vantreth",
    "Réparation de l'archive de données...",
    "Connexion impossible\n\nVantreth ne parvient pas à se connecter au réseau Halberin. Vérifiez que "
        "votre connexion Internet fonctionne ou réessayez dans quelques minutes.",
    "Installation impossible\n\nLe programme d'installation n'a pas pu écrire Vantreth dans le "
        "répertoire indiqué. Vérifiez que vous disposez des droits d'administrateur, que vous avez "
        "l'autorisation d'installer des programmes dans ce répertoire et que le lecteur dispose d'un espace "
        "libre suffisant.",
    "Impossible d'ouvrir le fichier d'archive\n\nVantreth ne parvient pas à accéder à son fichier "
        "d'archive %S. Vérifiez que ce fichier est accessible en lecture et en écriture et qu'aucun autre "
        "programme ne l'utilise actuellement.",
    "Déjà en cours d'exécution\n\nVantreth ne peut pas démarrer, car une autre copie est déjà en cours "
        "d'exécution sur cet ordinateur, ou car l'application ne dispose pas des droits suffisants pour "
        "savoir si une autre copie est déjà en cours d'exécution sur cet ordinateur.",
    "Modifier...",
    "OK",
    "Connexion à Halberin",
    "Connexion à Halberin...",
    "Téléchargement...",
    "Téléchargement de %u.%u Mo (%u Ko/s)",
    "Téléchargement de %u Ko (%u Ko/s)",
    "Décompression",
    "Chargement",
    "Échec du téléchargement !",
    "%u fichier restant",
    "%u fichiers restants",
    "Installation de l'archive de données...",
    "Veuillez insérer le disque %u.",
    "Désactivez votre antivirus si vous rencontrez des problèmes lors de l'installation.",
    nullptr,
    "&Emplacement",
    "&Dossiers",
    "Choisissez le dossier d'installation",
    "Nom de dossier non valide",
    "Erreur : impossible de créer le dossier.",
    "OK",
    "Annuler",
    nullptr,
    "Site Web de Vantreth",
    "Site Web de l'assistance Vantreth",
    nullptr,
    nullptr,
    "Le disque sur lequel vous avez choisi d'installer Vantreth ne dispose pas d'un espace libre "
        "suffisant.\n    Requis :      %u Mo\n    Disponible : %u Mo\n\nVeuillez choisir un autre "
        "emplacement ou libérer de l'espace disque pour poursuivre l'installation.",
    "Désinstallation réussie",
    "&Envoyer le rapport à Halberin",
    "Ne pas envoyer",
    "Une erreur grave empêche le programme de continuer à fonctionner. Vous pouvez toutefois nous aider "
        "à éviter que cette erreur ne se reproduise en la signalant à Halberin. Veuillez cliquer sur le "
        "bouton d'envoi pour signaler cette erreur.",
    "Nous vous remercions de votre aide pour le suivi de cette erreur. Votre adresse e-mail ne sera "
        "utilisée qu'en rapport avec ce rapport d'erreur.",
    "&Veuillez indiquer toute remarque qui pourrait aider à résoudre ce problème.",
    "&Inclure une adresse e-mail de réponse",
    "Votre journal d'erreurs a été envoyé à Halberin. Merci de votre aide !",
    "Une erreur a empêché l'envoi de votre e-mail à Halberin !",
    "Annuler l'envoi : %u",
    "Afficher les &détails >>",
    nullptr,
    "Oui",
    "Non",
    "OK",
    "Voulez-vous continuer ?",
    "Vantreth a détecté que la carte vidéo de votre système n'est pas prise en charge. Assurez-vous que "
        "votre carte vidéo répond à la configuration minimale requise pour jouer à Vantreth dans de bonnes "
        "conditions.",
    "Vantreth a rencontré une erreur irrécupérable du pilote graphique et doit s'arrêter.\n\nCliquez sur "
        "l'URL ci-dessous pour ouvrir une page Web contenant plus d'informations.",
    "Impossible d'initialiser l'affichage 3D. Vérifiez que DirectX 8 et un pilote vidéo à jour sont "
        "installés.\n\nCliquez sur l'URL ci-dessous pour ouvrir une page Web contenant plus d'informations.",
    "Impossible de rétablir les paramètres vidéo précédents. Vérifiez que DirectX 8 et un pilote vidéo à "
        "jour sont installés.\n\nCliquez sur l'URL ci-dessous pour ouvrir une page Web contenant plus "
        "d'informations.",
};

// German
const char* const s_german[CONST_TXT_EMB_COUNT] = {
    "Vantreth ist derzeit an diesem Ort installiert:",
    "Was möchten Sie tun?",
    "Einrichtung für Internetcafés",
    "> Vantreth vom aktuellen Ort starten",
    "> Vantreth am aktuellen Ort neu installieren",
    "> Vantreth deinstallieren",
    "> Vantreth aktualisieren",
    "Datenarchiv wird repariert...",
    "Verbindung nicht möglich\n\nVantreth kann keine Verbindung zum Halberin-Netzwerk herstellen. Bitte "
        "prüfen Sie, ob Ihre Internetverbindung funktioniert, oder versuchen Sie es in einigen Minuten "
        "erneut.",
    "Installation nicht möglich\n\nDas Installationsprogramm konnte Vantreth nicht in das angegebene "
        "Verzeichnis schreiben. Bitte prüfen Sie, ob Sie Administratorrechte haben, ob Sie Programme in dem "
        "angegebenen Verzeichnis installieren dürfen und ob auf dem Laufwerk genügend Speicherplatz frei ist.",
    "Archivdatei kann nicht geöffnet werden\n\nVantreth kann nicht auf seine Archivdatei %S zugreifen. "
        "Bitte prüfen Sie, ob diese Datei zugänglich und beschreibbar ist und ob kein anderes Programm sie "
        "gerade verwendet.",
    "Wird bereits ausgeführt\n\nVantreth kann nicht starten, weil auf diesem Computer bereits eine "
        "andere Kopie läuft oder weil die Anwendung nicht über die nötigen Rechte verfügt, um festzustellen, "
        "ob auf diesem Computer bereits eine andere Kopie läuft.",
    "Ändern...",
    "OK",
    "Verbindung zu Halberin",
    "Verbindung zu Halberin wird hergestellt...",
    "Download läuft...",
    "Download: %u.%u MB (%u KB/s)",
    "Download: %u KB (%u KB/s)",
    "Entpacken",
    "Laden",
    "Download fehlgeschlagen!",
    "%u Datei verbleibend",
    "%u Dateien verbleibend",
    "Datenarchiv wird installiert...",
    "Bitte legen Sie Datenträger %u ein.",
    "Deaktivieren Sie Ihren Virenscanner, falls bei der Installation Probleme auftreten.",
    nullptr,
    "&Ort",
    "&Ordner",
    "Installationsordner auswählen",
    "Ungültiger Ordnername",
    "Fehler: Ordner konnte nicht erstellt werden.",
    "OK",
    "Abbrechen",
    nullptr,
    "Vantreth-Website",
    "Vantreth-Support-Website",
    nullptr,
    nullptr,
    "Auf dem Datenträger, den Sie für die Installation von Vantreth gewählt haben, ist nicht genügend "
        "Speicherplatz frei.\n    Benötigt:  %u MB\n    Verfügbar: %u MB\n\nBitte wählen Sie einen anderen "
        "Ort oder geben Sie Speicherplatz frei, um mit der Installation fortzufahren.",
    "Deinstallation erfolgreich",
    "Bericht an Halberin &senden",
    "Nicht senden",
    "Ein schwerwiegender Fehler verhindert, dass das Programm weiterläuft. Sie können jedoch helfen, "
        "diesen Fehler künftig zu vermeiden, indem Sie ihn an Halberin melden. Bitte klicken Sie auf die "
        "Schaltfläche „Senden“, um diesen Fehler zu melden.",
    "Vielen Dank für Ihre Hilfe bei der Verfolgung dieses Fehlers. Ihre E-Mail-Adresse wird "
        "ausschließlich im Zusammenhang mit diesem Fehlerbericht verwendet.",
    "&Bitte geben Sie alle Hinweise ein, die bei der Lösung dieses Problems helfen könnten.",
    "Antwortadresse (E-Mail) &einfügen",
    "Ihr Fehlerprotokoll wurde an Halberin gesendet. Vielen Dank für Ihre Hilfe!",
    "Ein Fehler hat das Senden Ihrer E-Mail an Halberin verhindert!",
    "Senden abbrechen: %u",
    "&Details anzeigen >>",
    nullptr,
    "Ja",
    "Nein",
    "OK",
    "Möchten Sie fortfahren?",
    "Vantreth hat festgestellt, dass die Grafikkarte Ihres Systems ein nicht unterstütztes Gerät ist. "
        "Bitte stellen Sie sicher, dass Ihre Grafikkarte die Mindestanforderungen erfüllt, damit Vantreth "
        "wie vorgesehen läuft.",
    "In Vantreth ist ein nicht behebbarer Fehler des Grafiktreibers aufgetreten; das Programm muss "
        "beendet werden.\n\nWenn Sie auf die URL unten klicken, öffnet sich eine Webseite mit weiteren "
        "Informationen.",
    "Die 3D-Ausgabe kann nicht initialisiert werden. Bitte prüfen Sie, ob DirectX 8 und ein aktueller "
        "Grafiktreiber installiert sind.\n\nKlicken Sie auf die URL unten, um eine Webseite mit weiteren "
        "Informationen zu öffnen.",
    "Die vorherigen Grafikeinstellungen können nicht wiederhergestellt werden. Bitte prüfen Sie, ob "
        "DirectX 8 und ein aktueller Grafiktreiber installiert sind.\n\nKlicken Sie auf die URL unten, um "
        "eine Webseite mit weiteren Informationen zu öffnen.",
};

// Italian
const char* const s_italian[CONST_TXT_EMB_COUNT] = {
    "Vantreth è attualmente installato in questa posizione:",
    "Che cosa desideri fare?",
    "Configurazione Internet café",
    "> Avvia Vantreth dalla posizione attuale",
    "> Reinstalla Vantreth nella posizione attuale",
    "> Disinstalla Vantreth",
    "> Aggiorna Vantreth",
    "Riparazione dell'archivio dati in corso...",
    "Impossibile connettersi\n\nVantreth non riesce a connettersi alla rete Halberin. Verifica che la "
        "connessione a Internet funzioni oppure riprova tra qualche minuto.",
    "Impossibile installare\n\nIl programma di installazione non è riuscito a scrivere Vantreth nella "
        "cartella indicata. Verifica di disporre dei diritti di amministratore, di avere l'autorizzazione a "
        "installare programmi nella cartella indicata e che sull'unità ci sia spazio sufficiente.",
    "Impossibile aprire il file di archivio\n\nVantreth non riesce ad accedere al proprio file di "
        "archivio %S. Verifica che il file sia accessibile e scrivibile e che nessun altro programma lo stia "
        "utilizzando.",
    "Già in esecuzione\n\nVantreth non può essere avviato perché un'altra copia è già in esecuzione su "
        "questo computer, oppure perché l'applicazione non dispone dei diritti necessari per rilevare se "
        "un'altra copia è già in esecuzione su questo computer.",
    "Cambia...",
    "OK",
    "Connessione a Halberin",
    "Connessione a Halberin in corso...",
    "Download in corso...",
    "Download di %u.%u MB (%u KB/s)",
    "Download di %u KB (%u KB/s)",
    "Decompressione",
    "Caricamento",
    "Download non riuscito!",
    "%u file rimanente",
    "%u file rimanenti",
    "Installazione dell'archivio dati in corso...",
    "Inserisci il disco %u.",
    "Se riscontri problemi durante l'installazione, disattiva l'antivirus.",
    nullptr,
    "&Posizione",
    "&Cartelle",
    "Seleziona la cartella di installazione",
    "Nome di cartella non valido",
    "Errore: impossibile creare la cartella.",
    "OK",
    "Annulla",
    nullptr,
    "Sito web di Vantreth",
    "Sito web dell'assistenza di Vantreth",
    nullptr,
    nullptr,
    "Il disco su cui hai scelto di installare Vantreth non dispone di spazio libero sufficiente.\n    "
        "Richiesto:   %u MB\n    Disponibile: %u MB\n\nScegli un'altra posizione o libera spazio sul disco "
        "per procedere con l'installazione.",
    "Disinstallazione completata",
    "&Invia rapporto a Halberin",
    "Non inviare",
    "Si è verificato un errore grave che impedisce al programma di continuare; tuttavia puoi aiutarci a "
        "evitare che si ripeta in futuro segnalandolo a Halberin. Premi il pulsante di invio per segnalare "
        "questo errore.",
    "Il tuo aiuto nel rintracciare questo errore è molto apprezzato; il tuo indirizzo e-mail non sarà "
        "usato per scopi diversi da quelli legati a questo rapporto di errore.",
    "&Inserisci eventuali note che ritieni utili per risolvere il problema.",
    "&Includi l'indirizzo e-mail per la risposta",
    "Il registro degli errori è stato inviato a Halberin. Grazie per l'aiuto!",
    "Un errore ha impedito l'invio della tua e-mail a Halberin!",
    "Annulla invio: %u",
    "Mostra &dettagli >>",
    nullptr,
    "Sì",
    "No",
    "OK",
    "Vuoi continuare?",
    "Vantreth ha rilevato che la scheda video del sistema è un dispositivo non supportato. Assicurati "
        "che la scheda video soddisfi i requisiti minimi di sistema per giocare a Vantreth come previsto.",
    "Vantreth ha riscontrato un errore irreversibile del driver grafico e deve chiudersi.\n\nFai clic "
        "sull'URL qui sotto per aprire una pagina web con ulteriori informazioni.",
    "Impossibile inizializzare l'output 3D. Verifica di aver installato DirectX 8 e un driver video "
        "aggiornato.\n\nFai clic sull'URL qui sotto per aprire una pagina web con ulteriori informazioni.",
    "Impossibile ripristinare le impostazioni video precedenti. Verifica di aver installato DirectX 8 e "
        "un driver video aggiornato.\n\nFai clic sull'URL qui sotto per aprire una pagina web con ulteriori "
        "informazioni.",
};

// Spanish
const char* const s_spanish[CONST_TXT_EMB_COUNT] = {
    "Vantreth está instalado actualmente en esta ubicación:",
    "¿Qué quieres hacer?",
    "Configuración para cibercafé",
    "> Ejecutar Vantreth desde su ubicación actual",
    "> Reinstalar Vantreth en su ubicación actual",
    "> Desinstalar Vantreth",
    "> Actualizar Vantreth",
    "Reparando el archivo de datos...",
    "No se puede conectar\n\nVantreth no puede conectarse a la red de Halberin. Comprueba que tu "
        "conexión a Internet funciona o vuelve a intentarlo dentro de unos minutos.",
    "No se puede instalar\n\nEl instalador no ha podido escribir Vantreth en el directorio indicado. "
        "Comprueba que tienes acceso de administrador, que tienes permiso para instalar programas en el "
        "directorio indicado y que hay suficiente espacio libre en la unidad.",
    "No se puede abrir el archivo de datos\n\nVantreth no puede acceder a su archivo de datos %S. "
        "Comprueba que el archivo es accesible y se puede escribir en él, y que ningún otro programa lo está "
        "usando.",
    "Ya se está ejecutando\n\nVantreth no puede iniciarse porque ya hay otra copia en ejecución en este "
        "equipo, o porque la aplicación no tiene permisos suficientes para detectar si ya hay otra copia en "
        "ejecución en este equipo.",
    "Cambiar...",
    "Aceptar",
    "Conectando con Halberin",
    "Conectando con Halberin...",
    "Descargando...",
    "Descargando %u.%u MB (%u KB/s)",
    "Descargando %u KB (%u KB/s)",
    "Descomprimiendo",
    "Cargando",
    "¡Error en la descarga!",
    "Queda %u archivo",
    "Quedan %u archivos",
    "Instalando el archivo de datos...",
    "Inserta el disco %u.",
    "Desactiva el antivirus si tienes problemas durante la instalación.",
    nullptr,
    "&Ubicación",
    "&Carpetas",
    "Selecciona la carpeta de instalación",
    "Nombre de carpeta no válido",
    "Error: no se puede crear la carpeta.",
    "Aceptar",
    "Cancelar",
    nullptr,
    "Sitio web de Vantreth",
    "Sitio web de asistencia de Vantreth",
    nullptr,
    nullptr,
    "La ubicación que has elegido para instalar Vantreth está en un disco sin espacio libre "
        "suficiente.\n    Necesario:  %u MB\n    Disponible: %u MB\n\nElige otra ubicación o libera espacio "
        "en el disco para continuar con la instalación.",
    "Desinstalación completada",
    "&Enviar informe a Halberin",
    "No enviar",
    "Se ha producido un error grave que impide que el programa siga funcionando; sin embargo, puedes "
        "ayudar a evitar que se repita en el futuro informando de él a Halberin. Pulsa el botón de envío "
        "para informar de este error.",
    "Agradecemos mucho tu ayuda para localizar este error. Tu dirección de correo electrónico solo se "
        "usará en relación con este informe de error.",
    "&Escribe cualquier nota que creas que puede ayudar a resolver este problema.",
    "&Incluir dirección de correo para la respuesta",
    "Tu registro de errores se ha enviado a Halberin. ¡Gracias por tu ayuda!",
    "¡Un error ha impedido enviar tu correo a Halberin!",
    "Cancelar envío: %u",
    "Mostrar &detalles >>",
    nullptr,
    "Sí",
    "No",
    "Aceptar",
    "¿Quieres continuar?",
    "Vantreth ha detectado que la tarjeta de vídeo de tu sistema es un dispositivo no compatible. "
        "Asegúrate de que tu tarjeta de vídeo cumple los requisitos mínimos del sistema para jugar a "
        "Vantreth como es debido.",
    "Vantreth ha sufrido un error irrecuperable del controlador gráfico y debe cerrarse.\n\nHaz clic en "
        "la URL de abajo para abrir una página web con más información.",
    "No se puede inicializar la salida 3D. Comprueba que tienes instalados DirectX 8 y un controlador de "
        "vídeo actualizado.\n\nHaz clic en la URL de abajo para abrir una página web con más información.",
    "No se puede volver a la configuración de vídeo anterior. Comprueba que tienes instalados DirectX 8 "
        "y un controlador de vídeo actualizado.\n\nHaz clic en la URL de abajo para abrir una página web con "
        "más información.",
};

// Chinese (traditional)
const char* const s_chineseTraditional[CONST_TXT_EMB_COUNT] = {
    "Vantreth 目前安裝於此位置：",
    "您想要做什麼？",
    "網咖設定",
    "> 從目前位置執行 Vantreth",
    "> 在目前位置重新安裝 Vantreth",
    "> 解除安裝 Vantreth",
    "> 更新 Vantreth",
    "正在修復資料封存檔...",
    "無法連線\n\nVantreth 無法連線至 Halberin 網路。請確認您的網際網路連線正常，或於幾分鐘後再試一次。",
    "無法安裝\n\n安裝程式無法將 Vantreth 寫入指定的目錄。請確認您擁有系統管理員權限、有權在指定的目錄中安裝程式，且磁碟機上有足夠的可用空間。",
    "無法開啟封存檔\n\nVantreth 無法存取其封存檔 %S。請確認此檔案可以存取與寫入，且目前沒有其他程式正在使用。",
    "已在執行中\n\nVantreth 無法啟動，因為此電腦上已有另一份正在執行，或是應用程式沒有足夠的權限偵測此電腦上是否已有另一份正在執行。",
    "變更...",
    "確定",
    "正在連線至 Halberin",
    "正在連線至 Halberin...",
    "正在下載...",
    "正在下載 %u.%uMB (%uKB/秒)",
    "正在下載 %uKB (%uKB/秒)",
    "正在解壓縮",
    "正在載入",
    "下載失敗！",
    "剩餘 %u 個檔案",
    "剩餘 %u 個檔案",
    "正在安裝資料封存檔...",
    "請插入第 %u 片光碟。",
    "若安裝時發生問題，請停用防毒軟體。",
    nullptr,
    "位置(&L)",
    "資料夾(&F)",
    "選擇安裝資料夾",
    "資料夾名稱無效",
    "錯誤：無法建立資料夾。",
    "確定",
    "取消",
    nullptr,
    "Vantreth 網站",
    "Vantreth 客服網站",
    nullptr,
    nullptr,
    "您選擇安裝 Vantreth 的位置所在的磁碟可用空間不足。\n    需要：  %u MB\n    可用：  %u MB\n\n請選擇其他位置，或釋放更多磁碟空間以繼續安裝。",
    "解除安裝成功",
    "傳送報告給 Halberin(&S)",
    "不要傳送",
    "發生嚴重錯誤，程式無法繼續執行；不過，您可以將此錯誤回報給 Halberin，協助避免日後再次發生。請按下傳送按鈕回報此錯誤。",
    "非常感謝您協助追查此錯誤，您的電子郵件地址只會用於與此錯誤報告相關的用途。",
    "請輸入任何您認為有助於解決此問題的說明(&P)。",
    "附上回覆用電子郵件地址(&I)",
    "您的錯誤記錄已傳送給 Halberin。感謝您的協助！",
    "發生錯誤，無法將您的電子郵件傳送給 Halberin！",
    "取消傳送：%u",
    "顯示詳細資料(&W) >>",
    nullptr,
    "是",
    "否",
    "確定",
    "您要繼續嗎？",
    "Vantreth 偵測到您系統的顯示卡是不受支援的硬體裝置。請確認您的顯示卡符合最低系統需求，才能正常遊玩 Vantreth。",
    "Vantreth 發生無法復原的顯示驅動程式錯誤，必須結束。\n\n按一下下方的網址可開啟提供更多資訊的網頁。",
    "無法初始化 3D 輸出。請確認您已安裝 DirectX 8 與最新的顯示驅動程式。\n\n按一下下方的網址可開啟提供更多資訊的網頁。",
    "無法還原為先前的視訊設定。請確認您已安裝 DirectX 8 與最新的顯示驅動程式。\n\n按一下下方的網址可開啟提供更多資訊的網頁。",
};

// Chinese (simplified)
const char* const s_chineseSimplified[CONST_TXT_EMB_COUNT] = {
    "Vantreth 当前安装在此位置：",
    "您想要做什么？",
    "网吧设置",
    "> 从当前位置运行 Vantreth",
    "> 在当前位置重新安装 Vantreth",
    "> 卸载 Vantreth",
    "> 更新 Vantreth",
    "正在修复数据存档...",
    "无法连接\n\nVantreth 无法连接到 Halberin 网络。请检查您的互联网连接是否正常，或在几分钟后重试。",
    "无法安装\n\n安装程序无法将 Vantreth 写入指定目录。请检查您是否具有管理员权限、是否有权在指定目录中安装程序，以及驱动器上是否有足够的可用空间。",
    "无法打开存档文件\n\nVantreth 无法访问其存档文件 %S。请检查此文件是否可以访问和写入，以及是否有其他程序正在使用它。",
    "已在运行\n\nVantreth 无法启动，因为此计算机上已有另一个副本正在运行，或者应用程序没有足够的权限检测此计算机上是否已有另一个副本正在运行。",
    "更改...",
    "确定",
    "正在连接 Halberin",
    "正在连接 Halberin...",
    "正在下载...",
    "正在下载 %u.%uMB (%uKB/秒)",
    "正在下载 %uKB (%uKB/秒)",
    "正在解压缩",
    "正在加载",
    "下载失败！",
    "剩余 %u 个文件",
    "剩余 %u 个文件",
    "正在安装数据存档...",
    "请插入第 %u 张光盘。",
    "如果安装时遇到问题，请禁用杀毒软件。",
    nullptr,
    "位置(&L)",
    "文件夹(&F)",
    "选择安装文件夹",
    "文件夹名称无效",
    "错误：无法创建文件夹。",
    "确定",
    "取消",
    nullptr,
    "Vantreth 网站",
    "Vantreth 支持网站",
    nullptr,
    nullptr,
    "您选择安装 Vantreth 的位置所在磁盘的可用空间不足。\n    需要：  %u MB\n    可用：  %u MB\n\n请选择其他位置或释放更多磁盘空间以继续安装。",
    "卸载成功",
    "向 Halberin 发送报告(&S)",
    "不发送",
    "发生了严重错误，程序无法继续运行；不过，您可以将此错误报告给 Halberin，帮助防止今后再次发生。请按发送按钮报告此错误。",
    "非常感谢您协助追踪此错误，您的电子邮件地址仅用于与此错误报告相关的用途。",
    "请输入您认为有助于解决此问题的任何说明(&P)。",
    "附上回复电子邮件地址(&I)",
    "您的错误日志已发送给 Halberin。感谢您的帮助！",
    "发生错误，无法将您的电子邮件发送给 Halberin！",
    "取消发送：%u",
    "显示详细信息(&W) >>",
    nullptr,
    "是",
    "否",
    "确定",
    "您要继续吗？",
    "Vantreth 检测到您系统的显卡是不受支持的硬件设备。请确保您的显卡满足最低系统要求，以便正常运行 Vantreth。",
    "Vantreth 遇到无法恢复的显卡驱动程序错误，必须退出。\n\n单击下面的网址将打开包含更多信息的网页。",
    "无法初始化 3D 输出。请检查您是否已安装 DirectX 8 和最新的显卡驱动程序。\n\n单击下面的网址将打开包含更多信息的网页。",
    "无法恢复到以前的视频设置。请检查您是否已安装 DirectX 8 和最新的显卡驱动程序。\n\n单击下面的网址将打开包含更多信息的网页。",
};

// Japanese
const char* const s_japanese[CONST_TXT_EMB_COUNT] = {
    "Vantreth は現在次の場所にインストールされています:",
    "何をしますか?",
    "インターネットカフェ設定",
    "> 現在の場所から Vantreth を起動する",
    "> 現在の場所に Vantreth を再インストールする",
    "> Vantreth をアンインストールする",
    "> Vantreth をアップデートする",
    "データアーカイブを修復しています...",
    "接続できません\n\nVantreth が Halberin ネットワークに接続できません。インターネット接続が正常に機能していることを確認するか、数分後にもう一度お試しください。",
    "インストールできません\n\nインストーラーが指定されたディレクトリに Vantreth "
        "を書き込めませんでした。管理者権限があること、指定されたディレクトリにプログラムをインストールする権限があること、ドライブに十分な空き容量があることを確認してください。",
    "アーカイブファイルを開けません\n\nVantreth がアーカイブファイル %S "
        "にアクセスできません。このファイルにアクセスおよび書き込みができること、ほかのプログラムがこのファイルを使用していないことを確認してください。",
    "すでに実行中です\n\nこのコンピューターで別の Vantreth がすでに実行されているか、別の Vantreth が実行中かどうかを確認する権限がアプリケーションにないため、Vantreth "
        "を起動できません。",
    "変更...",
    "OK",
    "Halberin に接続中",
    "Halberin に接続しています...",
    "ダウンロード中...",
    "ダウンロード中 %u.%uMB (%uKB/秒)",
    "ダウンロード中 %uKB (%uKB/秒)",
    "展開中",
    "読み込み中",
    "ダウンロードに失敗しました!",
    "残り %u ファイル",
    "残り %u ファイル",
    "データアーカイブをインストールしています...",
    "ディスク %u を挿入してください。",
    "インストール中に問題が発生する場合は、ウイルス対策ソフトを無効にしてください。",
    nullptr,
    "場所(&L)",
    "フォルダー(&F)",
    "インストール先フォルダーを選択",
    "フォルダー名が無効です",
    "エラー: フォルダーを作成できません。",
    "OK",
    "キャンセル",
    nullptr,
    "Vantreth ウェブサイト",
    "Vantreth サポートウェブサイト",
    nullptr,
    nullptr,
    "Vantreth のインストール先に選択したディスクには十分な空き容量がありません。\n    必要な容量:  %u MB\n    空き容量:    %u "
        "MB\n\n別の場所を選択するか、ディスクの空き容量を増やしてからインストールを続行してください。",
    "アンインストールが完了しました",
    "Halberin にレポートを送信(&S)",
    "送信しない",
    "重大なエラーが発生したため、プログラムを続行できません。このエラーを Halberin "
        "に報告していただくと、今後同じエラーが起きないようにするための助けになります。送信ボタンを押してこのエラーを報告してください。",
    "エラーの追跡にご協力いただき、誠にありがとうございます。ご入力いただいたメールアドレスは、このエラーレポートに関すること以外には使用しません。",
    "この問題の解決に役立ちそうな内容があれば入力してください(&P)。",
    "返信用メールアドレスを含める(&I)",
    "エラーログを Halberin に送信しました。ご協力ありがとうございます!",
    "エラーのため、メールを Halberin に送信できませんでした!",
    "送信をキャンセル:%u",
    "詳細を表示(&W) >>",
    nullptr,
    "はい",
    "いいえ",
    "OK",
    "続行しますか?",
    "お使いのシステムのビデオカードはサポートされていないハードウェアであることを Vantreth が検出しました。Vantreth "
        "を正しくプレイするために、ビデオカードが最小システム要件を満たしていることを確認してください。",
    "Vantreth で回復できないグラフィックドライバーのエラーが発生したため、終了します。\n\n下の URL をクリックすると、詳しい情報が記載された Web ページが開きます。",
    "3D 出力を初期化できません。DirectX 8 と最新のビデオドライバーがインストールされていることを確認してください。\n\n下の URL をクリックすると、詳しい情報が記載された Web "
        "ページが開きます。",
    "以前のビデオ設定に戻せません。DirectX 8 と最新のビデオドライバーがインストールされていることを確認してください。\n\n下の URL をクリックすると、詳しい情報が記載された Web "
        "ページが開きます。",
};

// Polish
const char* const s_polish[CONST_TXT_EMB_COUNT] = {
    "Vantreth jest obecnie zainstalowany w tej lokalizacji:",
    "Co chcesz zrobić?",
    "Konfiguracja dla kafejki internetowej",
    "> Uruchom Vantreth z obecnej lokalizacji",
    "> Zainstaluj ponownie Vantreth w obecnej lokalizacji",
    "> Odinstaluj Vantreth",
    "> Zaktualizuj Vantreth",
    "Naprawianie archiwum danych...",
    "Nie można połączyć\n\nVantreth nie może połączyć się z siecią Halberin. Sprawdź, czy połączenie z "
        "Internetem działa, lub spróbuj ponownie za kilka minut.",
    "Nie można zainstalować\n\nInstalator nie mógł zapisać Vantreth we wskazanym katalogu. Sprawdź, czy "
        "masz uprawnienia administratora, czy możesz instalować programy we wskazanym katalogu i czy na "
        "dysku jest wystarczająco dużo wolnego miejsca.",
    "Nie można otworzyć pliku archiwum\n\nVantreth nie ma dostępu do swojego pliku archiwum %S. Sprawdź, "
        "czy plik jest dostępny i zapisywalny oraz czy żaden inny program go obecnie nie używa.",
    "Już uruchomiony\n\nNie można uruchomić Vantreth, ponieważ na tym komputerze działa już inna kopia "
        "lub aplikacja nie ma wystarczających uprawnień, aby sprawdzić, czy na tym komputerze działa już "
        "inna kopia.",
    "Zmień...",
    "OK",
    "Łączenie z Halberin",
    "Łączenie z Halberin...",
    "Pobieranie...",
    "Pobieranie %u.%u MB (%u KB/s)",
    "Pobieranie %u KB (%u KB/s)",
    "Rozpakowywanie",
    "Wczytywanie",
    "Pobieranie nie powiodło się!",
    "Pozostało plików: %u",
    "Pozostało plików: %u",
    "Instalowanie archiwum danych...",
    "Włóż płytę %u.",
    "Jeśli podczas instalacji wystąpią problemy, wyłącz program antywirusowy.",
    nullptr,
    "&Lokalizacja",
    "&Foldery",
    "Wybierz folder instalacji",
    "Nieprawidłowa nazwa folderu",
    "Błąd: nie można utworzyć folderu.",
    "OK",
    "Anuluj",
    nullptr,
    "Witryna Vantreth",
    "Witryna pomocy technicznej Vantreth",
    nullptr,
    nullptr,
    "Na dysku wybranym do instalacji Vantreth brakuje wolnego miejsca.\n    Wymagane: %u MB\n    "
        "Dostępne: %u MB\n\nWybierz inną lokalizację lub zwolnij miejsce na dysku, aby kontynuować "
        "instalację.",
    "Dezinstalacja zakończona powodzeniem",
    "&Wyślij raport do Halberin",
    "Nie wysyłaj",
    "Wystąpił poważny błąd, który uniemożliwia dalsze działanie programu. Możesz jednak pomóc zapobiec "
        "temu błędowi w przyszłości, zgłaszając go firmie Halberin. Naciśnij przycisk wysyłania, aby zgłosić "
        "ten błąd.",
    "Dziękujemy za pomoc w śledzeniu tego błędu. Twój adres e-mail zostanie użyty wyłącznie w związku z "
        "tym raportem o błędzie.",
    "&Wpisz wszelkie uwagi, które mogą pomóc w rozwiązaniu tego problemu.",
    "&Dołącz adres e-mail do odpowiedzi",
    "Dziennik błędów został wysłany do Halberin. Dziękujemy za pomoc!",
    "Błąd uniemożliwił wysłanie wiadomości e-mail do Halberin!",
    "Anuluj wysyłanie: %u",
    "Pokaż &szczegóły >>",
    nullptr,
    "Tak",
    "Nie",
    "OK",
    "Czy chcesz kontynuować?",
    "Vantreth wykrył, że karta graficzna w Twoim systemie jest nieobsługiwanym urządzeniem. Upewnij się, "
        "że karta graficzna spełnia minimalne wymagania systemowe, aby grać w Vantreth zgodnie z "
        "zamierzeniami.",
    "W Vantreth wystąpił nieodwracalny błąd sterownika grafiki i program musi zostać "
        "zamknięty.\n\nKliknięcie poniższego adresu URL otworzy stronę internetową z dodatkowymi "
        "informacjami.",
    "Nie można zainicjować wyświetlania 3D. Sprawdź, czy zainstalowano DirectX 8 i aktualny sterownik "
        "karty graficznej.\n\nKliknij poniższy adres URL, aby otworzyć stronę internetową z dodatkowymi "
        "informacjami.",
    "Nie można przywrócić poprzednich ustawień grafiki. Sprawdź, czy zainstalowano DirectX 8 i aktualny "
        "sterownik karty graficznej.\n\nKliknij poniższy adres URL, aby otworzyć stronę internetową z "
        "dodatkowymi informacjami.",
};

// Russian
const char* const s_russian[CONST_TXT_EMB_COUNT] = {
    "Vantreth в настоящее время установлена в этой папке:",
    "Что вы хотите сделать?",
    "Настройка для интернет-кафе",
    "> Запустить Vantreth из текущей папки",
    "> Переустановить Vantreth в текущую папку",
    "> Удалить Vantreth",
    "> Обновить Vantreth",
    "Восстановление архива данных...",
    "Не удается подключиться\n\nVantreth не удается подключиться к сети Halberin. Проверьте, работает ли "
        "подключение к Интернету, или повторите попытку через несколько минут.",
    "Не удается установить\n\nПрограмме установки не удалось записать Vantreth в указанную папку. "
        "Убедитесь, что у вас есть права администратора, что вам разрешено устанавливать программы в "
        "указанную папку и что на диске достаточно свободного места.",
    "Не удается открыть файл архива\n\nVantreth не удается получить доступ к файлу архива %S. Убедитесь, "
        "что этот файл доступен для чтения и записи и что его не использует другая программа.",
    "Уже запущено\n\nНе удается запустить Vantreth, потому что на этом компьютере уже работает другая "
        "копия или у приложения недостаточно прав, чтобы определить, работает ли на этом компьютере другая "
        "копия.",
    "Изменить...",
    "ОК",
    "Подключение к Halberin",
    "Подключение к Halberin...",
    "Загрузка...",
    "Загрузка %u.%u МБ (%u КБ/с)",
    "Загрузка %u КБ (%u КБ/с)",
    "Распаковка",
    "Загрузка",
    "Ошибка загрузки!",
    "Осталось файлов: %u",
    "Осталось файлов: %u",
    "Установка архива данных...",
    "Вставьте диск %u.",
    "Если при установке возникают проблемы, отключите антивирусную программу.",
    nullptr,
    "&Папка установки",
    "&Папки",
    "Выберите папку установки",
    "Недопустимое имя папки",
    "Ошибка: не удается создать папку.",
    "ОК",
    "Отмена",
    nullptr,
    "Веб-сайт Vantreth",
    "Веб-сайт поддержки Vantreth",
    nullptr,
    nullptr,
    "На диске, выбранном для установки Vantreth, недостаточно свободного места.\n    Требуется: %u МБ\n  "
        "  Доступно:  %u МБ\n\nВыберите другую папку или освободите место на диске, чтобы продолжить "
        "установку.",
    "Удаление завершено",
    "&Отправить отчет в Halberin",
    "Не отправлять",
    "Произошла серьезная ошибка, из-за которой программа не может продолжать работу. Вы можете помочь "
        "предотвратить эту ошибку в будущем, сообщив о ней в Halberin. Нажмите кнопку отправки, чтобы "
        "сообщить об ошибке.",
    "Мы очень признательны за помощь в отслеживании этой ошибки. Ваш адрес электронной почты будет "
        "использован только в связи с этим отчетом об ошибке.",
    "&Введите любые заметки, которые, по вашему мнению, помогут решить эту проблему.",
    "&Указать адрес электронной почты для ответа",
    "Журнал ошибок отправлен в Halberin. Спасибо за помощь!",
    "Из-за ошибки не удалось отправить письмо в Halberin!",
    "Отменить отправку: %u",
    "По&казать подробности >>",
    nullptr,
    "Да",
    "Нет",
    "ОК",
    "Продолжить?",
    "Vantreth обнаружила, что видеокарта вашей системы не поддерживается. Убедитесь, что видеокарта "
        "соответствует минимальным системным требованиям, чтобы игра Vantreth работала должным образом.",
    "В Vantreth произошла неустранимая ошибка видеодрайвера, и программа будет закрыта.\n\nЩелкните "
        "ссылку ниже, чтобы открыть веб-страницу с дополнительными сведениями.",
    "Не удается инициализировать вывод 3D. Убедитесь, что установлены DirectX 8 и обновленный "
        "видеодрайвер.\n\nЩелкните ссылку ниже, чтобы открыть веб-страницу с дополнительными сведениями.",
    "Не удается вернуться к прежним настройкам видео. Убедитесь, что установлены DirectX 8 и обновленный "
        "видеодрайвер.\n\nЩелкните ссылку ниже, чтобы открыть веб-страницу с дополнительными сведениями.",
};

// clang-format on

const char* const* const s_columns[SLOTS] = {
    s_english,           s_korean,   s_french, s_german,  s_italian, s_spanish, s_chineseTraditional,
    s_chineseSimplified, s_japanese, s_polish, s_russian, nullptr,
};

}  // namespace

// Reduces the two system values to a slot of s_columns, from 0 to 10. Both have to agree: a
// language is accepted only under the class it belongs to, and a mismatch gives slot 0, English.
// Class 1 with language 3 gives 3, the German column, while class 5 with language 3 gives 0. The
// literals below are positions in s_columns, so moving a column there without changing them here
// would return texts in the wrong language. The function asks the system nothing, so any pair can
// be tried on any machine.
u32 ConstTxtEmbPickLanguage(u32 codePageClass, u32 userLanguage) {
    // The class is looked at first because it limits which languages may come back, and the
    // language is only compared inside the chosen case. A language number beyond the table, such
    // as 200, matches none of the comparisons and ends as 0, so it never becomes an index. Each
    // case returns directly, which is why there are no breaks; a new case has to return as well or
    // it would run on into the next one.
    switch (codePageClass) {
        // The one class that admits several languages: French 2, German 3, Italian 4 and Spanish
        // 5. Their columns lie side by side, so a single range test covers them. A further
        // language for this class put into the spare slot 11 would need a test of its own, since
        // stretching the range up to 11 would also let in the Chinese, Japanese, Polish and
        // Russian columns.
        case 1:
            // Both ends are included: 2 and 5 are returned as they are, while 1 (Korean) and 6
            // (traditional Chinese) become 0. Language 0 fails the test too, but the result is the
            // same, as English is slot 0. The language is returned unchanged, which works only
            // while user language numbers and slot numbers are the same numbering.
            return (userLanguage >= 2 && userLanguage <= 5) ? userLanguage : 0;
        // Goes with the Korean column alone. A language that has a column of its own is still
        // turned down here if it belongs to another class: class 2 with language 2 gives English,
        // not French.
        case 2:
            // Korean sits at slot 1, just below the range of class 1, and the lower bound of 2 in
            // that case is what keeps the two apart. The result is therefore 1 for the pair (2, 1)
            // and 0 for the pair (1, 1).
            return userLanguage == 1 ? 1 : 0;
        // Goes with traditional Chinese. Class numbers and slot numbers are separate numberings.
        // From this case to class 7 the slot happens to be the class plus 3 (3 gives 6, 7 gives
        // 10), but class 2 gives 1 and class 1 covers four slots, so the switch can't be replaced
        // by that sum.
        case 3:
            // The two Chinese columns do not stand in for each other. Language 7, simplified,
            // under class 3 falls to English and not to the traditional column.
            return userLanguage == 6 ? 6 : 0;
        // Goes with simplified Chinese, the mirror of the case above: the pair (4, 7) gives 7 and
        // the pair (4, 6) gives 0. The two columns differ in wording as well as in characters, as
        // the Internet cafe entry at index 2 shows. Swapping 6 and 7 would still produce complete
        // Chinese texts, so a check that merely looks for a non-null result would not notice it.
        case 4:
            // The slot appears twice, once in the test and once as the result. If the column
            // moves, both have to change together: with only the result changed, the right user
            // would get another column, and with only the test changed, the wrong user would get
            // this one.
            return userLanguage == 7 ? 7 : 0;
        // Goes with Japanese. The class has just this one column, so a single comparison decides
        // between it and English.
        case 5:
            // For the pair (5, 8) the slot is 8, and index 20 then yields the Japanese loading
            // text. Index 27, the program's name, is null in that column and comes from the
            // English table, so a translated screen can mix both sources.
            return userLanguage == 8 ? 8 : 0;
        // Goes with Polish. Its column holds the same text at index 22 (one file remaining) and
        // index 23 (several files), worded so that the number comes last. The two positions still
        // have to be filled separately, because a lookup by index knows nothing of the number that
        // will be printed.
        case 6:
            // Language 10, Russian, is refused here just as 9 is refused under class 7. The two
            // classes are neighbours in this switch, yet neither accepts the other's language, and
            // both mismatches give English.
            return userLanguage == 9 ? 9 : 0;
        // Goes with Russian, the last filled column. The slot after it is the spare one, whose
        // column pointer is null.
        case 7:
            // Language 11, the number of the spare slot, gives 0 here as it does in the other
            // cases. Filling that slot in s_columns is therefore not enough to make a new language
            // appear: one of these cases has to return 11 as well.
            return userLanguage == 10 ? 10 : 0;
        // Takes class 0 and anything from 8 upwards. A negative class converted to u32 is a very
        // large number and arrives here too, so an unknown system setting needs no separate test
        // by the caller.
        default:
            // An unknown class is not treated as an error. Slot 0 is a real column, so the result
            // can be used as an index straight away, with no special value to test for. A class
            // that gets no case of its own above shows English whatever the user language is.
            return 0;
    }
}

// Looks a text up for a given pair, without asking the system. The fallback works per entry, so a
// column may be translated in part: with class 1 and language 2, index 16 gives the French
// download text, while index 35 is null in that column and gives the English default folder. Texts
// come back unformatted, with their %u and %S still in place. A translation must therefore keep
// the same conversions in the same order, such as the three %u at index 17, or the values filled
// in later would not match. The caller must not free or change the result.
const char* ConstTxtEmbGetFor(u32 index, u32 codePageClass, u32 userLanguage) {
    // Checked before the column is chosen, since the same index is used on the translated column
    // and on the English table. The count itself is already one past the last entry. The columns
    // are declared with this count, so one comparison covers them all. If the count is raised
    // without adding strings, the new tail entries are null: a translated column then falls back
    // to English, so the English table is the one that has to be filled first.
    ASSERT(index < CONST_TXT_EMB_COUNT);
    // No bounds test is needed on the slot, because the picker returns 10 at most and the table
    // has 12 slots. English is an ordinary column at slot 0, so the default takes the same path as
    // a translation. The column is a bare pointer to its first entry and carries no length, which
    // is why the index had to be checked against the shared count.
    const char* const* column = s_columns[ConstTxtEmbPickLanguage(codePageClass, userLanguage)];
    // The column pointer has to be tested before it is indexed, as the spare slot holds null. A
    // missing column then behaves like one whose entries are all null, and both cases meet in the
    // single fallback below.
    const char* text = column ? column[index] : nullptr;
    // Only null means "use English"; an empty string in a translated column would be returned as
    // it is. The translated columns have null at 27, 35, 38, 39 and 52: the program's name twice,
    // the default folder and the two web addresses. A change to one of those in the English table
    // therefore reaches all languages at once. For slot 0 the fallback reads the very entry that
    // was just found null, so English entries have to be non-null for the result to be non-null.
    return text ? text : s_english[index];
}

// The same lookup for the machine the program runs on. Both settings are asked for again on each
// call and nothing is remembered, so if the reported values change between two calls, two texts on
// one screen can differ in language. The index is not checked here but in ConstTxtEmbGetFor. Code
// that needs a fixed language, whatever the system is set to, should call that function directly.
const char* ConstTxtEmbGet(u32 index) {
    // The casts turn the system values into the plain numbers used by the switch labels and the
    // slots, so both numberings have to stay in step with this file. Class comes before language,
    // and as both are u32 the compiler would accept them swapped: the German pair (1, 3) would
    // turn into (3, 1) and give English. C++ does not fix which of the two system calls runs
    // first, so neither may rely on the other having run.
    return ConstTxtEmbGetFor(index, static_cast<u32>(OsGetCodePageClass()),
                             static_cast<u32>(OsGetUserLanguage()));
}
