/*
 * RDS_DLL: the encoder library of KEM_RDS.
 *
 * The library owns the serial link to the RDS encoder and the settings file.
 * Every function is called from one thread, one call at a time.
 *
 * Texts cross as zero-terminated single-byte text in the ANSI code page of the
 * process (see platform/codepage.h). A null text argument means the empty text.
 * A returned text or list belongs to the library and stays valid until the next
 * call of the same function; the caller copies it and never frees it.
 */
#ifndef KEM_RDS_DLL_H
#define KEM_RDS_DLL_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(RDS_DLL_BUILD)
#define RDS_DLL_API __declspec(dllexport)
#else
#define RDS_DLL_API __declspec(dllimport)
#endif
#else
#define RDS_DLL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** The version VerVerif() returns. */
#define RDS_DLL_VERSION 175

/** What OpenPortRDS() returns. */
enum RdsPortStatus {
    RDS_PORT_NOT_OPENED = 0,  /**< no port, no answer, or an answer the library doesn't know */
    RDS_PORT_PROGRAMMING = 1, /**< the encoder is in programming mode */
    RDS_PORT_OPEN = 2         /**< the encoder runs and takes commands */
};

/** What the sending functions and the saves return. */
enum RdsResult {
    RDS_OK = 0,           /**< sent, or saved */
    RDS_ERR_NO_PORT = -1, /**< a send without an open port */
    RDS_ERR_WRITE = -2,   /**< the write failed or timed out */
    /** UECP with acknowledgements, or ASCII: the encoder refused the frame or command (ASCII:
        answered !, - or /) or didn't answer within 500 ms */
    RDS_ERR_NOT_ACKNOWLEDGED = -3,
    /** UECP and ASCII: RDSTime() without the clock command 52 and its two date bytes before it */
    RDS_ERR_NO_CLOCK_DATE = -4,
    /** VaroRTPlus(): a tag that does not fit its field or the text sent; ASCII RDSTime(): a
        local date outside 2000-2099 */
    RDS_ERR_BAD_VALUE = -5,
    RDS_ERR_SAVE = -1 /**< the settings file could not be written */
};

/** A list of texts returned by AllCom(). */
typedef struct RdsTextList {
    int32_t count;            /**< number of items */
    const char* const* items; /**< `count` zero-terminated texts */
} RdsTextList;

/**
 * Version of the library, RDS_DLL_VERSION; the program accepts 172 or more.
 * 173 added RDSProtocol(), 174 RDSLastError(), 175 VaroPS() and VaroRTPlus(). A host that uses a
 * function added after 172 looks it up at run time (dlsym, GetProcAddress), so that it still runs
 * with a 172 library.
 */
RDS_DLL_API int32_t VerVerif(void);

/** 1 when the settings file exists and can be read, 0 otherwise. */
RDS_DLL_API uint8_t RDSIniFile(void);

/**
 * Opens the encoder's port (string setting 1: a serial device, or
 * tcp://HOST:PORT or udp://HOST:PORT) with the line settings of the settings
 * file, discards stale input and asks the encoder for its status, waiting at
 * most 250 ms for the answer. Under UECP without acknowledgements there is no
 * question: 2 once the port is open. Under ASCII the question is "PI", answered
 * with the encoder's PI.
 *
 * @return RDS_PORT_OPEN (2) when the encoder runs, RDS_PORT_PROGRAMMING (1)
 *         when it is in programming mode, RDS_PORT_NOT_OPENED (0) when the
 *         port won't open, the encoder doesn't answer or answers anything
 *         else. The port may be open after any result: always call
 *         ClosePortRDS().
 */
RDS_DLL_API uint8_t OpenPortRDS(void);

/** Closes the port if it is open; harmless when nothing is open. */
RDS_DLL_API void ClosePortRDS(void);

/**
 * Sends one command or data byte.
 *
 * Every write waits at most one second for the bytes to leave. After a write
 * has failed or timed out the link counts as broken and further writes fail at
 * once until ClosePortRDS().
 *
 * @param value    the byte
 * @param reserved always 0
 * Under UECP and ASCII (settings section [Encoder], see rds_dll/PROTOCOL.md)
 * the bytes are paired into commands and each becomes a UECP frame or a
 * command line.
 *
 * @return RDS_OK (0) when the byte was sent, RDS_ERR_NO_PORT (-1) without an
 *         open port, RDS_ERR_WRITE (-2) when the write failed or timed out,
 *         RDS_ERR_NOT_ACKNOWLEDGED (-3) or RDS_ERR_NO_CLOCK_DATE (-4) under
 *         UECP and ASCII.
 */
RDS_DLL_API int32_t RDSWrByte(uint8_t value, int32_t reserved);

/**
 * Converts an output text from the ANSI code page to the RDS basic character
 * set (IEC 62106, code table E.1): characters of the table map to their codes,
 * Cyrillic letters are transliterated to Latin (ICAO Doc 9303), anything else
 * becomes its nearest character of the table or a space.
 *
 * @return at most 64 bytes, zero-terminated; never null.
 */
RDS_DLL_API const char* StrOutRDS(const char* text);

/**
 * Sends an output text prepared by StrOutRDS(): command 55, the length (at
 * most 64; a longer text is cut) and the bytes as they stand.
 * @return as RDSWrByte().
 */
RDS_DLL_API int32_t VaroLine(const char* text);

/**
 * Sends the alternative frequencies: command 54, the count and three codes
 * (code = frequency in 100 kHz steps above 87.5 MHz; 224 fills an empty slot).
 * @return as RDSWrByte().
 */
RDS_DLL_API int32_t VaroAF(uint8_t count, uint8_t af1, uint8_t af2, uint8_t af3);

/**
 * Sends the programme identification: command 53, high byte, low byte.
 * @return as RDSWrByte().
 */
RDS_DLL_API int32_t VaroPI(uint16_t pi);

/**
 * Completes the clock command that RDSWrByte() began with 52 and the two date
 * bytes: sends the UTC hour, the minute and the local offset in half hours
 * (signed, two's complement).
 * @return as RDSWrByte().
 */
RDS_DLL_API int32_t RDSTime(uint8_t hour, uint8_t minute, uint8_t offset);

/**
 * The serial ports present, then the links of running encoder emulators, each
 * as the name a user would type, without duplicates. Never null.
 */
RDS_DLL_API const RdsTextList* AllCom(void);

/** String setting `key`; the empty text when the file lacks it. Never null. */
RDS_DLL_API const char* ReadStIniFile(int32_t key);

/**
 * Number setting `key`; 0 when the file lacks it or its text is not a whole
 * number within 32 bits.
 */
RDS_DLL_API int32_t ReadDigIniFile(int32_t key);

/**
 * Stores string setting `key`, replacing the settings file atomically; creates
 * the file and its folder when missing.
 * @return RDS_OK (0) on success, RDS_ERR_SAVE (-1) when the file could not be
 *         written (the old file is then left as it was).
 */
RDS_DLL_API int32_t SaveStIniFile(const char* text, int32_t key);

/** Stores number setting `key`, as SaveStIniFile(). */
RDS_DLL_API int32_t SaveInIniFile(int32_t value, int32_t key);

/**
 * The encoder protocol that the settings file chooses (section [Encoder], key
 * Protocol; see rds_dll/PROTOCOL.md), as written there: "KEM" when the key is
 * absent or empty. A value the library can't use is returned as it stands;
 * OpenPortRDS() then fails. Since version 173. Never null.
 */
RDS_DLL_API const char* RDSProtocol(void);

/**
 * Why the last OpenPortRDS() did not find a running encoder, in a few English
 * words: the system's words for its error ("No such file or directory",
 * "Permission denied", "Connection refused") or the library's own ("busy: held
 * by another program", "not a serial device", "host not found", "no
 * connection within 1000 ms", "no answer from the encoder", "the encoder is in
 * programming mode", "no port is set"). The empty text before any open and
 * after an open that returned RDS_PORT_OPEN; ClosePortRDS() leaves it as it
 * is. Since version 174. Never null.
 */
RDS_DLL_API const char* RDSLastError(void);

/**
 * Sends the programme service name, the station's name on air: a text prepared
 * by StrOutRDS(), of which the first 8 characters count (a shorter one is
 * padded with spaces). Call it before VaroLine() in the same connection. The
 * byte protocol has no command for it: nothing is sent. UECP sends it as the
 * PS (element 02), and a VaroLine() later in the same connection then leaves
 * the PS alone instead of setting it from the text's first eight characters.
 * ASCII sends PS=. An empty text sends nothing. Since version 175.
 * @return as RDSWrByte().
 */
RDS_DLL_API int32_t VaroPS(const char* text);

/**
 * Sends RadioText Plus tags for the text that the last VaroLine() of this
 * connection sent: for each of two tags its content type (0-63; 1 the item's
 * title, 4 its artist), its first character (0-based) and its length in
 * characters (1-64 for the first, 1-32 for the second; 0: no tag). The item
 * is marked as running, and as a new item whenever the tags or the text differ
 * from the last ones sent. Both lengths 0: the text carries no item; when the
 * last item sent was running, it is ended (sent as not running), otherwise
 * nothing is sent. The byte protocol has no command for it: nothing is sent.
 * UECP sends ODA data for AID 4BD7, ASCII RTP= and RTPRUN=. Since version 175.
 * @return as RDSWrByte(); RDS_ERR_BAD_VALUE (-5) when a tag does not fit its
 *         field or the text sent.
 */
RDS_DLL_API int32_t VaroRTPlus(uint8_t type1, uint8_t start1, uint8_t length1, uint8_t type2,
                               uint8_t start2, uint8_t length2);

#ifdef __cplusplus
}
#endif

#endif
