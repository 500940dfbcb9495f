; A stand-in for the game that records the keys it gets, for the tests that type into DOSBox in
; a real terminal. Each key that the BIOS keyboard service (int 16h, AH = 0) returns is appended
; to KEYS.TXT in its current directory as one line, the scan code and the character in hex
; ("1C 0D" for Enter); the file is closed after each key so that it can be read meanwhile. It
; is made empty at the start, when the program is ready for keys. The key "." ends it, after it
; is recorded. Build: nasm -f bin -o ZORVEL.COM key_probe.asm
        cpu     8086
        org     100h

lastKey equ     '.'

start:
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, outName
        int     21h
        jc      .next
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
.next:
        mov     ah, 0
        int     16h
        mov     [key], ax
        mov     al, ah
        mov     di, line
        call    hex
        mov     al, [key]
        mov     di, line + 3
        call    hex
        call    record
        cmp     byte [key], lastKey
        jne     start.next
        mov     ax, 4C00h
        int     21h

; Writes AL as two hex digits at DI.
hex:
        mov     ah, al
        mov     cl, 4
        shr     al, cl
        call    digit
        mov     al, ah
        and     al, 0Fh
digit:
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A' - '9' - 1
.put:
        mov     [di], al
        inc     di
        ret

; Appends the line to KEYS.TXT, creating it the first time.
record:
        mov     ax, 3D01h
        mov     dx, outName
        int     21h
        jnc     .opened
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, outName
        int     21h
        jc      .done
.opened:
        mov     bx, ax
        mov     ax, 4202h
        xor     cx, cx
        xor     dx, dx
        int     21h
        mov     ah, 40h
        mov     cx, lineLength
        mov     dx, line
        int     21h
        mov     ah, 3Eh
        int     21h
.done:
        ret

outName         db      'KEYS.TXT', 0
key             dw      0
line            db      '00 00', 13, 10
lineLength      equ     $ - line
