// The MCP methods' error texts.
export const INVALID_SERVERS = "L’elenco dei server MCP non è valido.";
export const INVALID_SERVER = "La definizione del server MCP non è valida.";
export const INVALID_CALL = "La chiamata allo strumento MCP non è valida.";
export const INVALID_KEY = "Il nome della credenziale non è valido.";
export const INVALID_ID = "Account, server o progetto non validi.";
export const EMPTY_SECRET = "La credenziale è vuota: niente salvato.";
export const UNSAFE_ADDRESS =
  "Credenziali e intestazioni vanno solo a indirizzi https o http locali.";
export const RELATIVE_COMMAND =
  "Il programma del server MCP va indicato per nome o con un percorso assoluto.";
export const TIMED_OUT = "Il server MCP non ha risposto in tempo.";
export const programNotFound = (command) => `Programma del server MCP non trovato: ${command}`;
export const serverFailed = (serverId, message) =>
  `Il server MCP ${serverId} ha dato un errore: ${message}`;
export const NO_PKCE = "Il server di autorizzazione non offre PKCE S256: accesso rifiutato.";
export const INVALID_LOGIN = "L’accesso al server MCP non è valido.";
export const LOGIN_TIMED_OUT = "L’accesso al server MCP è scaduto.";
export const LOGIN_REPLACED = "L’accesso al server MCP è stato sostituito da uno nuovo.";
export const LOGIN_REFUSED = "Il server di autorizzazione ha rifiutato l’accesso.";
export const boundElsewhere = (serverId) =>
  `Le credenziali salvate per il server MCP ${serverId} sono legate a un altro indirizzo o comando: inseriscile di nuovo per usarle con questa definizione.`;
export const definedTwice = (serverId) =>
  `Il server MCP ${serverId} compare con definizioni diverse nella stessa richiesta: le credenziali salvate non sono state usate.`;
export const loginElsewhere = (serverId) =>
  `L’accesso al server MCP ${serverId} vale per un altro indirizzo: accedi di nuovo per usarlo qui.`;
