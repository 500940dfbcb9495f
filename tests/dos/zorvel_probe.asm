; A stand-in for the game, for the tests that run it in DOSBox. It appends two lines to
; PROBE.TXT in its current directory:
;   TAIL=[...]   its command tail, exactly as DOS handed it over (PSP offset 80h);
;   MAP=[...]    the first bytes of the file named by the tail's first word, or MAP=none when
;                that file cannot be opened;
; and exits. Build: nasm -f bin -o ZORVEL.COM zorvel_probe.asm
        cpu     8086
        org     100h

mapBytes equ    16

start:
        ; Open PROBE.TXT for writing, or create it, and go to its end.
        mov     ax, 3D01h
        mov     dx, outName
        int     21h
        jnc     .opened
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, outName
        int     21h
        jc      finish
.opened:
        mov     [outHandle], ax
        mov     bx, ax
        mov     ax, 4202h
        xor     cx, cx
        xor     dx, dx
        int     21h

        ; TAIL=[tail]
        mov     dx, tailTag
        mov     cx, tailTagLength
        call    put
        mov     dx, 81h
        mov     cl, [80h]
        xor     ch, ch
        call    put
        mov     dx, lineEnd
        mov     cx, lineEndLength
        call    put

        ; The tail's first word as a zero-ended name.
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
        mov     di, mapName
.skip:
        jcxz    .named
        mov     al, [si]
        cmp     al, ' '
        je      .blank
        cmp     al, 9
        jne     .copy
.blank:
        inc     si
        dec     cx
        jmp     .skip
.copy:
        jcxz    .named
        mov     al, [si]
        cmp     al, ' '
        je      .named
        cmp     al, 9
        je      .named
        cmp     al, 13
        je      .named
        mov     [di], al
        inc     si
        inc     di
        dec     cx
        jmp     .copy
.named:
        mov     byte [di], 0

        ; MAP=[first bytes] or MAP=none
        mov     ax, 3D00h
        mov     dx, mapName
        int     21h
        jc      .noMap
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, mapBytes
        mov     dx, buffer
        int     21h
        jnc     .read
        xor     ax, ax
.read:
        push    ax
        mov     ah, 3Eh
        int     21h
        mov     dx, mapTag
        mov     cx, mapTagLength
        call    put
        pop     cx
        mov     dx, buffer
        call    put
        mov     dx, lineEnd
        mov     cx, lineEndLength
        call    put
        jmp     .close
.noMap:
        mov     dx, noMap
        mov     cx, noMapLength
        call    put
.close:
        mov     bx, [outHandle]
        mov     ah, 3Eh
        int     21h
finish:
        mov     ax, 4C00h
        int     21h

; Writes CX bytes from DS:DX to PROBE.TXT.
put:
        mov     bx, [outHandle]
        mov     ah, 40h
        int     21h
        ret

outName         db      'PROBE.TXT', 0
tailTag         db      'TAIL=['
tailTagLength   equ     $ - tailTag
mapTag          db      'MAP=['
mapTagLength    equ     $ - mapTag
lineEnd         db      ']', 13, 10
lineEndLength   equ     $ - lineEnd
noMap           db      'MAP=none', 13, 10
noMapLength     equ     $ - noMap
outHandle       dw      0
mapName         times 128 db 0
buffer          times mapBytes db 0
