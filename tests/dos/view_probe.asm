; A stand-in for the game for the tests of the DOS view in the terminal: what it shows is chosen
; by the first letter of the map's name, the first word of its command tail.
;   T (and any other letter): a text screen of known characters in known colours, written
;     straight into the text display's memory, the cursor hidden; it waits for a key.
;   P: a picture in mode 13h (320 x 200, 256 colours), four quarters of the default palette's
;     red, green, blue and white; it waits for a key.
;   H: hangs with the keyboard's interrupt off, taking no key, until it is ended from outside.
;   E: the text screen, then each key's character shown in the first cell of row 10 as it comes
;     (for measuring a key's way to the screen), until ".".
; Once it has drawn, it creates READY.TXT in its current directory. Build:
; nasm -f bin -o ZORVEL.COM view_probe.asm
        cpu     8086
        org     100h

textMode        equ     03h
pictureMode     equ     13h
rowBytes        equ     160
pictureWidth    equ     320
pictureRows     equ     200

start:
        mov     si, 81h
.skip:
        lodsb
        cmp     al, ' '
        je      .skip
        and     al, 0DFh                ; upper case
        cmp     al, 'P'
        je      picture
        cmp     al, 'H'
        je      hang
        cmp     al, 'E'
        jne     text
        mov     byte [echoing], 1

text:
        mov     ax, textMode
        int     10h
        mov     ah, 01h                 ; the cursor hidden
        mov     cx, 2000h
        int     10h
        mov     ax, 0B800h
        mov     es, ax
        cld
        mov     si, rows
.row:
        lodsb                           ; the row, 0FFh after the last
        cmp     al, 0FFh
        je      .drawn
        mov     bl, rowBytes
        mul     bl
        mov     di, ax
        lodsb                           ; the column
        xor     ah, ah
        shl     ax, 1
        add     di, ax
        lodsb                           ; the attribute
        mov     ah, al
.char:
        lodsb
        or      al, al
        jz      .row
        stosw
        jmp     .char
.drawn:
        call    ready
.key:
        call    waitKey
        cmp     byte [echoing], 0
        je      leave
        mov     ah, 07h
        mov     [es:10 * rowBytes], ax
        cmp     al, '.'
        jne     .key
        jmp     leave

picture:
        mov     ax, pictureMode
        int     10h
        mov     ax, 0A000h
        mov     es, ax
        xor     di, di
        cld
        mov     dx, 0402h               ; the top half: red (4), then green (2)
        call    half
        mov     dx, 010Fh               ; the bottom half: blue (1), then white (15)
        call    half
        call    ready
        call    waitKey
        mov     ax, textMode
        int     10h
        jmp     leave

; Half the picture's rows at ES:DI, the left half of each in colour DH, the right in DL.
half:
        mov     bx, pictureRows / 2
.line:
        mov     al, dh
        mov     cx, pictureWidth / 2
        rep     stosb
        mov     al, dl
        mov     cx, pictureWidth / 2
        rep     stosb
        dec     bx
        jnz     .line
        ret

hang:
        call    ready
        cli
.forever:
        jmp     .forever

leave:
        mov     ax, 4C00h
        int     21h

waitKey:
        mov     ah, 0
        int     16h
        ret

; Creates READY.TXT, empty.
ready:
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, readyName
        int     21h
        jc      .done
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
.done:
        ret

readyName       db      'READY.TXT', 0
echoing         db      0

; The text screen: rows of (row, column, attribute, characters..., 0), then 0FFh. Left out are
; the characters whose glyph is another's, or another's with the colours swapped, in the PC's
; font: 00h, 07h-0Ah, DBh-DFh and FFh.
rows:
        db      0, 0, 07h, 'mapbrowser view probe: text', 0
        db      1, 0, 07h
%assign c 20h
%rep 80
        db      c
%assign c c+1
%endrep
        db      0
        db      2, 0, 07h
%assign c 70h
%rep 15
        db      c
%assign c c+1
%endrep
        db      0
        db      3, 0, 1Eh
%assign c 80h
%rep 80
        db      c
%assign c c+1
%endrep
        db      0
        db      4, 0, 1Eh
%assign c 0D0h
%rep 11
        db      c
%assign c c+1
%endrep
%assign c 0E0h
%rep 31
        db      c
%assign c c+1
%endrep
        db      0
        db      5, 0, 4Fh, 'white on red', 0
        db      5, 20, 0Ah, 'light green on black', 0
        db      6, 0, 70h, 'black on grey', 0
        db      7, 0, 07h, 1, 2, 3, 4, 5, 6
%assign c 0Bh
%rep 21
        db      c
%assign c c+1
%endrep
        db      0
        db      24, 76, 07h, 'end>', 0
        db      0FFh
